#pragma once

// Opens each of standard input, output and error that the program was
// started without (a shell's <&-, >&-, 2>&-) on /dev/null, before the
// program opens anything of its own.
void OpenClosedStandardDescriptors();
