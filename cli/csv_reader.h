// The CSV text of a batch, read record by record as it arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrova::cli {

// One record of a CSV text: the line it starts on (from 1), its fields, and
// when it is malformed, why.
struct CsvRecord {
    int Line = 0;
    std::vector<std::string> Fields;
    std::string Error;
    std::uint64_t End = 0;  // where it ends in the input, in bytes
};

// Reads records as the text arrives: fields separated by the delimiter (a
// comma, a semicolon or a tab; given, or found from the header line as the
// one of them that stands there most often outside quotes), records by
// line ends (LF, CRLF or CR); a field in double quotes may hold commas, line
// ends and doubled quotes. A malformed record is kept with its error and
// reading goes on at the next line; a record of more than MaxRecordBytes is
// an error for the line it begins on, and reading goes on after that line.
// Lines with nothing on them are left out, and a UTF-8 byte-order mark at
// the start.
class CsvReader {
public:
    static constexpr std::size_t MaxRecordBytes = std::size_t{1} << 20;

    // source appends the next piece of the text to its argument, or returns
    // false at the end of the text.
    // A delimiter of 0 is found from the header line.
    explicit CsvReader(std::function<bool(std::string&)> source, char delimiter = 0);

    // The delimiter given or found (found once the first record is read).
    char Delimiter() const { return delimiter_; }

    // The next record; false at the end of the text.
    bool Next(CsvRecord& record);

    // The line that the next record would begin on.
    int NextLine() const { return line_; }

private:
    enum class Outcome { Record, Blank, NeedMore, End };
    Outcome Parse(CsvRecord& record);
    // Drops the text of a record too long to keep up to its line's end;
    // true, with the record's error, once that end is read.
    bool SkipToLineEnd(CsvRecord& record);
    // Finds the delimiter from the first line once it is read; false while
    // more of it may come.
    bool FindDelimiter();

    std::function<bool(std::string&)> source_;
    std::string text_;          // what is read and not yet taken
    std::size_t at_ = 0;        // where the next record begins in text_
    std::uint64_t offset_ = 0;  // bytes of the text before text_
    int line_ = 1;
    bool ended_ = false;
    bool skipping_ = false;
    int skippedLine_ = 0;  // the line the skipped record begins on
    char delimiter_;
};

}  // namespace kestrova::cli
