// Batch mode: one label per line of a CSV file, made on worker threads that
// each have a label of their own, reported in the order of the lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/label_job.h"

namespace kestrova::cli {

// One record of a CSV text: the line it starts on (from 1), its fields, and
// when it is malformed, why.
struct CsvRecord {
    int Line = 0;
    std::vector<std::string> Fields;
    std::string Error;
};

// Splits text into records: fields separated by commas, records by line
// ends (LF, CRLF or CR); a field in double quotes may hold commas, line ends and
// doubled quotes. A malformed record is kept with its error and reading goes
// on at the next line. Lines with nothing on them are left out.
std::vector<CsvRecord> ReadCsv(const std::string& text);

// Makes the labels that file ('-' for standard input) lists, jobs at a time
// (0 for one per core); every line starts from a reset label with the
// settings of defaults, and its columns override them. Messages go to say,
// in the order of the lines. Returns the command's exit status.
int RunBatch(const std::string& file, const Request& defaults, unsigned jobs,
             const std::function<void(std::string)>& say);

}  // namespace kestrova::cli
