#include "cli/batch.h"
#include "cli/csv_reader.h"
#include "files/save.h"
#include "app/label_warnings.h"
#include "render/pdf_writer.h"
#include "render/postscript_syntax.h"
#include "render/shapes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace kestrova::cli {

namespace {

constexpr const char* OutputColumn = "output";

// Set by the first SIGINT or SIGTERM of a batch: no new line is begun, the
// labels in progress are finished and the summary says where it stopped.
std::atomic<bool> StopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");

void RequestStop(int) {
    StopRequested.store(true);
    // A second interrupt ends the batch at once, its temporaries removed.
    RemoveTemporariesOnInterrupt();
}

// For the batch's run: SIGINT and SIGTERM ask it to stop (unless the
// process ignores them); SIGHUP keeps ending it at once.
void StopOnInterrupt() {
    struct sigaction handler {};
    handler.sa_handler = RequestStop;
    sigemptyset(&handler.sa_mask);
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaction(signal, &handler, nullptr);
        }
    }
}

// The batch's input, a file or standard input, read as it is written: a
// read takes what there is, so a line is made as soon as it arrives.
class Input {
public:
    // Opens file ('-' for standard input); Error() says why it could not.
    explicit Input(const std::string& file) {
        if (file == "-") {
            fd_ = STDIN_FILENO;
        } else {
            fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            owned_ = fd_ >= 0;
            if (fd_ < 0) error_ = errno;
        }
        struct stat status {};
        if (fd_ >= 0 && fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) size_ = static_cast<std::uint64_t>(status.st_size);
    }
    ~Input() {
        if (owned_) close(fd_);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    int Error() const { return error_; }
    // The size of a regular file, for the progress bar; nullopt for a pipe.
    std::optional<std::uint64_t> Size() const { return size_; }

    // Appends what there is to read to text; false at the end of the input,
    // on a read error (Error() then says which) or when a stop is requested.
    bool Read(std::string& text) {
        char chunk[65536];
        while (fd_ >= 0 && error_ == 0) {
            if (StopRequested.load()) return false;
            // A silent pipe is waited on in steps, so that a stop is noticed.
            pollfd ready{fd_, POLLIN, 0};
            const int polled = poll(&ready, 1, 100);
            if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
            const ssize_t got = read(fd_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error_ = errno;
            if (got <= 0) return false;
            text.append(chunk, static_cast<std::size_t>(got));
            return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    bool owned_ = false;
    int error_ = 0;
    std::optional<std::uint64_t> size_;
};

// What a column of the batch file sets: the output name, or a setting.
using Column = const Setting*;

// The header's columns by position; an error for a name that is no column,
// a column named twice, or no output column.
std::optional<std::string> ReadHeader(const CsvRecord& header, bool outputNeeded, std::vector<Column>& columns) {
    std::map<std::string, Column> known{{OutputColumn, nullptr}};
    for (const Setting& setting : Settings()) known.emplace(setting.Name.substr(2), &setting);
    bool output = false;
    for (std::string name : header.Fields) {
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        // A spreadsheet's header ("Output,Symbology,Text") names the same columns.
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto found = known.find(key);
        if (found == known.end()) return "the header names an unknown column '" + name + "'";
        if (std::find(columns.begin(), columns.end(), found->second) != columns.end()) {
            return "the header names the column '" + name + "' twice";
        }
        output = output || found->second == nullptr;
        columns.push_back(found->second);
    }
    if (!output && outputNeeded) return "the header names no 'output' column";
    return std::nullopt;
}

// The request of one record, or why the record makes none.
std::optional<LabelOutcome> ReadRecord(const CsvRecord& record, const std::vector<Column>& columns,
                                       Request& request) {
    if (!record.Error.empty()) return LabelOutcome{ExitUsage, {"error: " + record.Error}, {}};
    if (record.Fields.size() != columns.size()) {
        return LabelOutcome{ExitUsage,
                {"error: " + std::to_string(record.Fields.size()) + " fields where the header has " +
                 std::to_string(columns.size())},
                {}};
    }
    for (const std::string& field : record.Fields) {
        // A NUL would end the name or text early, and name another file.
        if (field.find('\0') != std::string::npos) return LabelOutcome{ExitUsage, {"error: a field holds a NUL byte"}, {}};
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string& field = record.Fields[i];
        if (field.empty()) continue;
        if (columns[i] == nullptr) {
            request.OutputName = field;
            continue;
        }
        try {
            columns[i]->Store(request, field);
        } catch (const SettingError& e) {
            return LabelOutcome{ExitUsage, {std::string("error: ") + e.what()}, {}};
        }
    }
    if (request.OutputName == StandardOutputName) {
        return LabelOutcome{ExitUsage, {"error: standard output ('-') takes one label: a batch writes files"}, {}};
    }
    return std::nullopt;
}

// Whether the file that the request names is there already.
bool OutputExists(const Request& request) {
    const std::optional<OutputFile> output = CommandOutputFile(request.OutputName);
    struct stat status {};
    return output && stat(output->Path.c_str(), &status) == 0;
}

// What became of one record, made on the worker's own label state.
struct RecordOutcome {
    LabelOutcome Label;
    bool LeftExisting = false;
    // For a sheet: the label's shapes, and the resolution they are drawn at.
    std::optional<Drawing> Shapes = std::nullopt;
    std::uint32_t Dpi = 0;
};

// A label for a sheet: drawn, its shapes kept for the page.
RecordOutcome DrawForSheet(const Request& request, LabelState& label) {
    DrawnLabel drawn = DrawLabel(request, label);
    if (drawn.Report.Picture == nullptr) return {std::move(drawn.Outcome)};
    RecordOutcome outcome{std::move(drawn.Outcome)};
    for (std::string& warning : LabelWarnings(label, *drawn.Report.Shapes)) {
        outcome.Label.Messages.push_back(std::move(warning));
    }
    outcome.Shapes = *drawn.Report.Shapes;
    outcome.Dpi = request.Dpi.value_or(DefaultVectorDotsPerInch);
    ReleaseRender(label.Render);
    return outcome;
}

RecordOutcome MakeRecord(const CsvRecord& record, const std::vector<Column>& columns, const Request& defaults,
                         const BatchOptions& options, LabelState& label) {
    Request request = defaults;
    if (options.Sheet) request.OutputName.clear();
    if (std::optional<LabelOutcome> refused = ReadRecord(record, columns, request)) return {std::move(*refused)};
    if (options.Sheet) return DrawForSheet(request, label);
    if (!options.OutputDir.empty() && !request.OutputName.empty()) {
        const std::optional<OutputFile> output = CommandOutputFile(request.OutputName);
        const std::string why = OutsideFolder(options.OutputDir, output ? output->Path : request.OutputName);
        if (!why.empty()) return {{ExitUsage, {"error: the output " + why}, {}}};
        request.OutputName = options.OutputDir + "/" + request.OutputName;
    }
    if (options.SkipExisting && OutputExists(request)) return {{}, true};
    return {MakeLabel(request, label)};
}

constexpr double PointsPerMillimetre = PointsPerInch / 25.4;

// The batch's labels on the pages of a stock, in the order of the lines,
// each centred in its cell.
class SheetDocument {
public:
    explicit SheetDocument(const LabelSheet& sheet) : sheet_(sheet) {}

    // Places the next label; a warning when it is larger than its cell.
    std::optional<std::string> Place(const Drawing& shapes, std::uint32_t dpi) {
        const int perPage = sheet_.LabelsPerPage();
        const int cell = static_cast<int>(placed_ % static_cast<std::size_t>(perPage));
        if (cell == 0) {
            document_.AddPage(sheet_.PageWidth * PointsPerMillimetre, sheet_.PageHeight * PointsPerMillimetre);
        }
        ++placed_;
        long long width = 0, height = 0;
        DrawnSize(shapes, width, height);
        const double pointsPerPixel = PointsPerInch / dpi;
        const double labelWidth = static_cast<double>(width) * pointsPerPixel;
        const double labelHeight = static_cast<double>(height) * pointsPerPixel;
        const double cellWidth = sheet_.LabelWidth * PointsPerMillimetre, cellHeight = sheet_.LabelHeight * PointsPerMillimetre;
        const double left = (sheet_.Left + (cell % sheet_.Columns) * sheet_.ColumnPitch) * PointsPerMillimetre;
        const double top = (sheet_.Top + (cell / sheet_.Columns) * sheet_.RowPitch) * PointsPerMillimetre;
        document_.Place(shapes, left + (cellWidth - labelWidth) / 2, top + (cellHeight - labelHeight) / 2, pointsPerPixel);
        if (labelWidth <= cellWidth + 1e-6 && labelHeight <= cellHeight + 1e-6) return std::nullopt;
        char warning[160];
        std::snprintf(warning, sizeof warning,
                      "warning: the label, %.1f x %.1f mm, is larger than its cell of %.1f x %.1f mm",
                      labelWidth / PointsPerMillimetre, labelHeight / PointsPerMillimetre, sheet_.LabelWidth,
                      sheet_.LabelHeight);
        return std::string(warning);
    }

    std::size_t Placed() const { return placed_; }
    std::size_t Pages() const {
        const auto perPage = static_cast<std::size_t>(sheet_.LabelsPerPage());
        return (placed_ + perPage - 1) / perPage;
    }
    std::vector<std::uint8_t> Finish() { return document_.Finish(); }

private:
    const LabelSheet& sheet_;
    PdfDocument document_;
    std::size_t placed_ = 0;
};

// A bar on a terminal, redrawn at most ten times a second and cleared
// whenever a message is printed: the share of the file's bytes whose labels
// are done, or for a pipe the labels done so far.
class Progress {
public:
    explicit Progress(std::optional<std::uint64_t> totalBytes) : total_(totalBytes), shown_(isatty(STDERR_FILENO) == 1) {}

    void Update(std::size_t labels, std::uint64_t bytes) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - drawn_ < std::chrono::milliseconds(100)) return;
        drawn_ = now;
        if (total_ && *total_ > 0) {
            constexpr std::uint64_t Width = 30;
            const std::uint64_t filled = std::min(Width, bytes * Width / *total_);
            std::fprintf(stderr, "\r[%s%s] %zu labels", std::string(filled, '#').c_str(),
                         std::string(Width - filled, ' ').c_str(), labels);
        } else {
            std::fprintf(stderr, "\r%zu labels", labels);
        }
        std::fflush(stderr);
        visible_ = true;
    }

    void Clear() {
        if (!visible_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        visible_ = false;
    }

private:
    std::optional<std::uint64_t> total_;
    bool shown_;
    bool visible_ = false;
    std::chrono::steady_clock::time_point drawn_{};
};

// Two lines that name one file would race for it, and either could win: the
// later line is an error instead. firstLine: the outputs named so far.
void RefuseRepeatedOutput(CsvRecord& record, const std::vector<Column>& columns, const Request& defaults,
                          std::map<std::string, int>& firstLine) {
    if (!record.Error.empty() || record.Fields.size() != columns.size()) return;
    const auto outputColumn = std::find(columns.begin(), columns.end(), nullptr);
    const auto column = static_cast<std::size_t>(outputColumn - columns.begin());
    const std::string& given = record.Fields[column].empty() ? defaults.OutputName : record.Fields[column];
    const std::optional<OutputFile> output = given.empty() ? std::nullopt : CommandOutputFile(given);
    if (!output) return;
    const auto [earlier, first] = firstLine.emplace(output->Path, record.Line);
    if (!first) record.Error = "the same output as line " + std::to_string(earlier->second);
}

// The lines between reading and printing: each in a slot of a ring, so that
// a batch holds as many lines as it has in flight, whatever its length.
// A slot is free until its line is done or skipped; the count of lines read
// says which slots hold a line. The reader marks the slot after the last
// line as the end, so that the printer, waiting on it, wakes.
enum SlotState : int { SlotFree, SlotDone, SlotSkipped, SlotEnd };

struct Slot {
    CsvRecord Record;
    RecordOutcome Outcome;
    std::atomic<int> State{SlotFree};
};

}  // namespace

std::optional<BatchShard> ParseShard(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    };
    const std::optional<std::uint64_t> index = number(std::string_view(text).substr(0, slash));
    const std::optional<std::uint64_t> count = number(std::string_view(text).substr(slash + 1));
    if (!index || !count || *count == 0 || *index > *count) return std::nullopt;
    return BatchShard{*index % *count, *count};
}

int RunBatch(const std::string& file, const Request& defaults, const BatchOptions& options,
             const std::function<void(std::string)>& say) {
    unsigned jobs = options.Jobs;
    const auto started = std::chrono::steady_clock::now();
    Input input(file);
    const auto cannotRead = [&] {
        say("error: cannot read '" + file + "': " + std::generic_category().message(input.Error()));
        return ExitUsage;
    };
    if (input.Error() != 0) return cannotRead();
    StopRequested.store(false);
    StopOnInterrupt();
    CsvReader reader([&input](std::string& text) { return input.Read(text); }, options.Delimiter);

    CsvRecord header;
    if (!reader.Next(header)) {
        if (input.Error() != 0) return cannotRead();
        say("error: '" + file + "' has no header line");
        return ExitUsage;
    }
    std::vector<Column> columns;
    if (!header.Error.empty()) {
        say("error: line 1: " + header.Error);
        return ExitUsage;
    }
    if (const std::optional<std::string> error = ReadHeader(header, !options.Sheet, columns)) {
        say("error: " + *error);
        return ExitUsage;
    }
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());

    // The reader stays at most a ring ahead of the printing; the workers take
    // the lines in order as they are read.
    const std::size_t ringSize = std::max<std::size_t>(64, 16 * std::size_t{jobs});
    std::unique_ptr<Slot[]> ring(new Slot[ringSize]);
    // Lines read, lines printed, and the line the next idle worker takes.
    std::atomic<std::size_t> read{0}, printedCount{0}, next{0};
    std::atomic<bool> inputEnded{false};
    std::mutex readMutex;
    std::condition_variable linesRead;
    int stoppedBeforeLine = 0;  // a stop ended the reading before this line

    // A full ring waits for the printer, which moves on as the workers
    // finish (after a stop too: they skip what is left) until slot seq is free.
    const auto waitForRoom = [&](std::size_t seq) {
        for (std::size_t printed = printedCount.load(std::memory_order_acquire); seq - printed >= ringSize;
             printed = printedCount.load(std::memory_order_acquire)) {
            printedCount.wait(printed, std::memory_order_acquire);
        }
    };
    std::thread readerThread([&] {
        std::map<std::string, int> outputs;
        std::uint64_t dataLine = 0;
        for (std::size_t seq = 0;; ++seq) {
            waitForRoom(seq);
            CsvRecord record;
            // The other shards' lines are read too: a line that repeats an
            // output of theirs is refused in every shard alike.
            bool ours = false;
            while (!StopRequested.load() && reader.Next(record)) {
                if (!options.Sheet) RefuseRepeatedOutput(record, columns, defaults, outputs);
                if (++dataLine % options.Shard.Count == options.Shard.Index) {
                    ours = true;
                    break;
                }
                record = {};
            }
            if (!ours) break;
            Slot& slot = ring[seq % ringSize];
            slot.Record = std::move(record);
            {
                std::lock_guard lock(readMutex);
                read.store(seq + 1, std::memory_order_release);
            }
            // One idle worker takes it.
            linesRead.notify_one();
        }
        std::size_t ended = 0;
        {
            std::lock_guard lock(readMutex);
            if (StopRequested.load()) stoppedBeforeLine = reader.NextLine();
            inputEnded.store(true, std::memory_order_release);
            ended = read.load();
        }
        linesRead.notify_all();
        // The slot after the last line, once free: the printer either waits
        // on it or will find the end there.
        waitForRoom(ended);
        Slot& end = ring[ended % ringSize];
        end.State.store(SlotEnd, std::memory_order_release);
        end.State.notify_one();
    });

    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j) {
        workers.emplace_back([&] {
            auto label = std::make_unique<LabelState>();
            for (;;) {
                // A line is taken once it is read: at once when it is there,
                // else by a worker woken for it.
                std::size_t seq = next.load();
                bool taken = false;
                while (!taken) {
                    if (seq < read.load(std::memory_order_acquire)) {
                        taken = next.compare_exchange_weak(seq, seq + 1);
                        continue;
                    }
                    std::unique_lock lock(readMutex);
                    linesRead.wait(lock, [&] { return read.load() > (seq = next.load()) || inputEnded.load(); });
                    if (read.load() <= seq) return;
                }
                Slot& slot = ring[seq % ringSize];
                if (StopRequested.load()) {
                    slot.State.store(SlotSkipped, std::memory_order_release);
                    slot.State.notify_one();
                    continue;
                }
                try {
                    slot.Outcome = MakeRecord(slot.Record, columns, defaults, options, *label);
                } catch (const std::bad_alloc&) {
                    slot.Outcome = {{ExitNotWritten, {"error: out of memory"}, {}}};
                }
                slot.State.store(SlotDone, std::memory_order_release);
                slot.State.notify_one();
            }
        });
    }

    Progress progress(input.Size());
    std::optional<SheetDocument> sheet;
    if (options.Sheet) sheet.emplace(*options.Sheet);
    std::size_t total = 0, failed = 0, warned = 0, skipped = 0, existing = 0;
    // The lines skipped after a stop, in order, and how many of them came
    // before a line that a worker had begun before the stop and finished.
    std::vector<int> skippedLines;
    std::size_t skippedBeforeDone = 0;
    for (;; ++total) {
        Slot& slot = ring[total % ringSize];
        // Woken by the worker that makes this line, or by the reader's end.
        int state = slot.State.load(std::memory_order_acquire);
        for (int spins = 0; state == SlotFree && spins < 64; ++spins) {
            std::this_thread::yield();
            state = slot.State.load(std::memory_order_acquire);
        }
        while (state == SlotFree) {
            slot.State.wait(SlotFree, std::memory_order_acquire);
            state = slot.State.load(std::memory_order_acquire);
        }
        if (state == SlotEnd) break;
        if (state == SlotSkipped) {
            skippedLines.push_back(slot.Record.Line);
            ++skipped;
        } else if (slot.Outcome.LeftExisting) {
            skippedBeforeDone = skippedLines.size();
            ++existing;
            progress.Update(total + 1 - skipped, slot.Record.End);
        } else {
            skippedBeforeDone = skippedLines.size();
            LabelOutcome& outcome = slot.Outcome.Label;
            if (sheet && slot.Outcome.Shapes) {
                if (std::optional<std::string> warning = sheet->Place(*slot.Outcome.Shapes, slot.Outcome.Dpi)) {
                    outcome.Messages.push_back(std::move(*warning));
                }
            }
            if (outcome.Status != ExitWritten) {
                ++failed;
            } else if (std::any_of(outcome.Messages.begin(), outcome.Messages.end(),
                                   [](const std::string& m) { return m.starts_with("warning: "); })) {
                ++warned;
            }
            if (!outcome.Messages.empty()) progress.Clear();
            for (const std::string& message : outcome.Messages) {
                say("line " + std::to_string(slot.Record.Line) + ": " + message);
            }
            progress.Update(total + 1 - skipped, slot.Record.End);
        }
        slot.Record = {};
        slot.Outcome = {};
        slot.State.store(SlotFree, std::memory_order_relaxed);
        printedCount.store(total + 1, std::memory_order_release);
        printedCount.notify_one();
    }
    readerThread.join();
    for (std::thread& worker : workers) worker.join();
    progress.Clear();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Where nothing after was begun: the first line skipped after the last
    // one finished, else the first line left unread.
    std::optional<int> stoppedAt;
    if (skippedLines.size() > skippedBeforeDone) {
        stoppedAt = skippedLines[skippedBeforeDone];
    } else if (stoppedBeforeLine != 0) {
        stoppedAt = stoppedBeforeLine;
    }
    if (input.Error() != 0) {
        say("error: cannot read '" + file + "' from line " + std::to_string(reader.NextLine()) + " on: " +
            std::generic_category().message(input.Error()));
        ++failed;
    }
    if (sheet) {
        if (sheet->Placed() == 0) {
            say("error: no label was made, so '" + options.SheetFile + "' was not written");
            ++failed;
        } else {
            const std::vector<std::uint8_t> pdf = sheet->Finish();
            const std::string failure = options.SheetFile == StandardOutputName
                                            ? WriteStandardOutput(pdf)
                                            : SaveBytes(options.SheetFile, pdf).Reason;
            if (!failure.empty()) {
                say("error: cannot write '" + options.SheetFile + "': " + failure);
                return ExitNotWritten;
            }
            say("sheet: " + std::to_string(sheet->Placed()) + " labels on " + std::to_string(sheet->Pages()) +
                (sheet->Pages() == 1 ? " page" : " pages") + " of " + options.Sheet->Name + " to '" +
                options.SheetFile + "'");
        }
    }
    const std::size_t written = total - failed - skipped - existing;
    // Files left as they were are counted apart from the ones written.
    char left[64] = "";
    if (existing != 0) std::snprintf(left, sizeof left, ", %zu there already and left", existing);
    char summary[256];
    if (stoppedAt || !skippedLines.empty()) {
        // Workers finish the lines they began, so a line skipped may come
        // before one written: those are counted apart.
        char before[64] = "";
        if (skippedBeforeDone != 0) std::snprintf(before, sizeof before, " (and %zu lines before it)", skippedBeforeDone);
        std::snprintf(summary, sizeof summary,
                      "batch: interrupted, line %d and the lines after it not begun%s: %zu written, %zu failed%s, %.2f s",
                      stoppedAt.value_or(reader.NextLine()), before, written, failed, left, seconds);
        say(summary);
        return ExitRefused;
    }
    if (warned == 0) {
        std::snprintf(summary, sizeof summary, "batch: %zu written, %zu failed%s, %.2f s", written, failed, left,
                      seconds);
    } else {
        // Labels written with a warning are counted apart, so that one empty
        // column among thousands of lines is noticed.
        std::snprintf(summary, sizeof summary, "batch: %zu written (%zu with a warning), %zu failed%s, %.2f s",
                      written, warned, failed, left, seconds);
    }
    say(summary);
    return failed == 0 ? ExitWritten : ExitRefused;
}

}  // namespace kestrova::cli
