// What each fuzz target does with one input, kept apart from libFuzzer so
// that the corpus replay test runs exactly the same checks in every build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova::fuzzing {

// Each takes one input in its target's format and returns null when every
// check held, or which one failed. A fault that the sanitizers see ends the
// process on its own.

// Two bytes of symbology number (little-endian), then the text.
const char* EncodeInput(const std::uint8_t* data, std::size_t size);

// The properties (see render_input.cpp), then the text, prefix and suffix.
const char* RenderInput(const std::uint8_t* data, std::size_t size);

// A picture or an index stream (see writer_input.cpp), saved as BMP, GIF
// and PNG and read back.
const char* WriterInput(const std::uint8_t* data, std::size_t size);

// The properties (see service_input.cpp), then five UTF-16 texts: CodedText,
// CharSet, Prefix, Surfix and a file name.
const char* ServiceInput(const std::uint8_t* data, std::size_t size);

// A symbology reached by name, its options and a frame (see
// matrix_input.cpp), then the text, of any length.
const char* MatrixInput(const std::uint8_t* data, std::size_t size);

}  // namespace kestrova::fuzzing
