/*
 * Declares the terminal rows query and includes no other header.
 */
#pragma once

int TerminalRows();
