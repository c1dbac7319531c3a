// The thirteen properties of a label, once, in the order of their dispatch
// identifiers. Every interface that spells them out is made from this list:
// the EncodeService accessors, the C interface's definitions, the COM
// object's methods and the command's settings. The C header and the IDL are
// written out for their readers and held to the list by the compiler and by
// a table test.
//
// KESTROVA_PROPERTIES(NUMBER, TEXT) expands
//   NUMBER(id, Name, snake_name, Type) for a number: the Workspace field Name,
//     read and written by hosts as Type;
//   TEXT(id, Name, snake_name, Buffer) for a text: the buffer Buffer of the
//     LabelState, in the code page.
#pragma once

#include <cstdint>

#include "core/workspace.h"

#define KESTROVA_PROPERTIES(NUMBER, TEXT)                               \
    NUMBER(4, Symbology, symbology, std::int16_t)                       \
    NUMBER(5, WhiteSpaceWidth, white_space_width, std::int16_t)         \
    NUMBER(6, BorderWidth, border_width, std::int16_t)                  \
    NUMBER(7, OutputOptions, output_options, std::int16_t)              \
    NUMBER(8, RotateAngle, rotate_angle, std::int16_t)                  \
    NUMBER(9, TextAlign, text_align, std::int32_t)                      \
    NUMBER(10, CharSize, char_size, std::int16_t)                       \
    TEXT(11, CharSet, char_set, CharSetText)                            \
    TEXT(12, CodedText, coded_text, Workspace.CodedText)                \
    TEXT(13, Prefix, prefix, PrefixText)                                \
    TEXT(14, Surfix, surfix, SurfixText)                                \
    NUMBER(15, ForeColor, fore_color, ::kestrova::Colour)               \
    NUMBER(16, BackColor, back_color, ::kestrova::Colour)

namespace kestrova {

// One property as tests and tables read the list.
struct PropertyInfo {
    int DispatchId;
    const char* Name;
    const char* SnakeName;
    bool Text;
};

#define KESTROVA_NUMBER_INFO(id, Name, snake, Type) {id, #Name, #snake, false},
#define KESTROVA_TEXT_INFO(id, Name, snake, Buffer) {id, #Name, #snake, true},
inline constexpr PropertyInfo Properties[] = {KESTROVA_PROPERTIES(KESTROVA_NUMBER_INFO, KESTROVA_TEXT_INFO)};
#undef KESTROVA_NUMBER_INFO
#undef KESTROVA_TEXT_INFO

}  // namespace kestrova
