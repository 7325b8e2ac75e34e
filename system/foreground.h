#pragma once

// The program's process group holds the terminal (it is not in the background).
bool InForeground(int fd);
