/*
 * Declares the decoded keys query and includes no other header.
 */
#pragma once

int DecodedKeys();
