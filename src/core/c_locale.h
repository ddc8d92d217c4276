// Numbers are printed and read in the "C" locale whatever locale the process runs in.
#pragma once

#include <cstdarg>
#include <cstddef>

// vsnprintf with the "C" locale in force on the calling thread for the duration of the call.
int CLocaleVsnprintf(char* buffer, size_t capacity, const char* format, va_list args);
// strtod in the "C" locale.
double CLocaleStrtod(const char* text, char** end);
