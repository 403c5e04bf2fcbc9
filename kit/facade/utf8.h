// The door author's texts are UTF-8; the kit's are code page 437. These
// turn one into the other at the facade's edge.
#pragma once

#include <string>
#include <string_view>

namespace molvan {

// Appends the code page 437 form of UTF-8 text: each character as its PC
// byte (ASCII, control characters included, as it is), "?" for a character
// that code page 437 lacks (the PC's pictures of the control bytes, such as
// "☺", too: their bytes would act as controls) and for each byte that
// begins no well-formed sequence.
void AppendCp437(std::string_view utf8, std::string& out);
std::string Cp437(std::string_view utf8);
// The UTF-8 form of code page 437 text.
std::string Utf8(std::string_view cp437);

}  // namespace molvan
