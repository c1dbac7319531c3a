// Batch mode: one label per line of a CSV file, made on worker threads that
// each have a label of their own, reported in the order of the lines.
#pragma once

#include <functional>
#include <string>

#include "app/label_job.h"

namespace kestrova::cli {

// Makes the labels that file ('-' for standard input) lists, jobs at a time
// (0 for one per core); every line starts from a reset label with the
// settings of defaults, and its columns override them. Messages go to say,
// in the order of the lines. Returns the command's exit status.
int RunBatch(const std::string& file, const Request& defaults, unsigned jobs,
             const std::function<void(std::string)>& say);

}  // namespace kestrova::cli
