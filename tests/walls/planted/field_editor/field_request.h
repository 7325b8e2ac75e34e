#pragma once

int FieldWidth();
