// Batch mode: one label per line of a CSV file, made on worker threads that
// each have a label of their own, reported in the order of the lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/label_job.h"
#include "app/label_sheets.h"

namespace kestrova::cli {

// One of Count processes that share a batch file: it makes the data lines
// whose number (1 for the line after the header) is Index modulo Count.
struct BatchShard {
    std::uint64_t Index = 0;
    std::uint64_t Count = 1;
};

// Reads "K/N" (N from 1, K from 0 to N; N stands for 0, so that the
// numbers 0 to N-1 and 1 to N both name every shard once).
std::optional<BatchShard> ParseShard(const std::string& text);

struct BatchOptions {
    unsigned Jobs = 0;  // labels made at once, 0 for one per core
    BatchShard Shard;
    // A label whose file is there already is left as it is: an interrupted
    // batch goes on where it stopped.
    bool SkipExisting = false;
    // The labels go onto the pages of this stock, one PDF written to
    // SheetFile ('-' for standard output), in place of a file each.
    std::optional<LabelSheet> Sheet;
    std::string SheetFile;
    // The file's field delimiter; 0 finds it from the header line.
    char Delimiter = 0;
    // Every output name is taken inside this folder, and refused where it
    // would lead out of it; empty for names as they are.
    std::string OutputDir;
};

// Makes the labels that file ('-' for standard input) lists; every line
// starts from a reset label with the settings of defaults, and its columns
// override them. Messages go to say, in the order of the lines. Returns the
// command's exit status.
int RunBatch(const std::string& file, const Request& defaults, const BatchOptions& options,
             const std::function<void(std::string)>& say);

}  // namespace kestrova::cli
