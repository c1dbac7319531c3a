#include "cli/csv_reader.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova::cli {

CsvReader::CsvReader(std::function<bool(std::string&)> source, char delimiter)
    : source_(std::move(source)), delimiter_(delimiter) {}

bool CsvReader::FindDelimiter() {
    const std::size_t end = text_.find_first_of("\r\n", at_);
    if (end == std::string::npos && !ended_ && text_.size() <= MaxRecordBytes) return false;
    int commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (std::size_t i = at_; i < std::min(end, text_.size()); ++i) {
        const char c = text_[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        commas += c == ',';
        semicolons += c == ';';
        tabs += c == '\t';
    }
    delimiter_ = semicolons > commas && semicolons >= tabs ? ';' : tabs > commas && tabs > semicolons ? '\t' : ',';
    return true;
}

bool CsvReader::Next(CsvRecord& record) {
    for (;;) {
        if (skipping_) {
            if (SkipToLineEnd(record)) return true;
            if (ended_) return false;
            if (!source_(text_)) ended_ = true;
            continue;
        }
        // A spreadsheet's UTF-8 byte-order mark is no part of the header.
        if (offset_ == 0 && at_ == 0 && (text_.size() >= 3 || ended_)) {
            if (std::string_view(text_).starts_with("\xEF\xBB\xBF")) at_ = 3;
        }
        if ((offset_ > 0 || at_ > 0 || text_.size() >= 3 || ended_) && (delimiter_ != 0 || FindDelimiter())) {
            switch (Parse(record)) {
                case Outcome::Record: return true;
                case Outcome::Blank: continue;
                case Outcome::End: return false;
                case Outcome::NeedMore: break;
            }
        }
        // What is read is kept from the record's start on, up to a limit:
        // a longer record is an error for its line, skipped as it arrives.
        text_.erase(0, at_);
        offset_ += at_;
        at_ = 0;
        if (text_.size() > MaxRecordBytes) {
            skipping_ = true;
            skippedLine_ = line_;
            continue;
        }
        if (!source_(text_)) ended_ = true;
    }
}

bool CsvReader::SkipToLineEnd(CsvRecord& record) {
    const std::size_t end = text_.find_first_of("\r\n", at_);
    if (end == std::string::npos && !ended_) {
        offset_ += text_.size();
        text_.clear();
        at_ = 0;
        return false;
    }
    at_ = end == std::string::npos ? text_.size() : end + 1;
    // A CR LF whose LF is yet to come reads as one empty line more.
    if (end != std::string::npos && text_[end] == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
    skipping_ = false;
    line_ = skippedLine_ + 1;
    record = CsvRecord{};
    record.Line = skippedLine_;
    record.Error = "a line of more than " + std::to_string(MaxRecordBytes >> 20) + " MiB";
    record.End = offset_ + at_;
    return true;
}

namespace {

// Thrown inside a parse that reaches the end of what has been read while
// more may come.
struct NeedMoreText {};

}  // namespace

CsvReader::Outcome CsvReader::Parse(CsvRecord& record) {
    const std::string& text = text_;
    std::size_t at = at_;
    int line = line_;
    // The character at i, read as it comes.
    const auto has = [&](std::size_t i) {
        if (i < text.size()) return true;
        if (!ended_) throw NeedMoreText{};
        return false;
    };
    // LF, CRLF or a lone CR, as old Mac files end their lines.
    const auto lineEnd = [&](std::size_t i) { return text[i] == '\n' || text[i] == '\r'; };
    const auto skipLineEnd = [&] {
        if (text[at] == '\r' && has(at + 1) && text[at + 1] == '\n') ++at;
        ++at;
        ++line;
    };
    try {
        if (!has(at)) return Outcome::End;
        record = CsvRecord{};
        record.Line = line;
        std::string field;
        bool ended = false;
        while (!ended) {
            if (has(at) && text[at] == '"') {
                // Quoted: up to the quote that is not doubled.
                const std::size_t quoteAt = at;
                const int quoteLine = line;
                ++at;
                bool closed = false;
                while (has(at)) {
                    if (text[at] == '"') {
                        if (has(at + 1) && text[at + 1] == '"') {
                            field += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        closed = true;
                        break;
                    }
                    if (text[at] == '\n' || (text[at] == '\r' && (!has(at + 1) || text[at + 1] != '\n'))) ++line;
                    field += text[at++];
                }
                if (!closed) {
                    // Only this line is lost: the lines after it are read again.
                    record.Error = "a quoted field is not closed";
                    at = quoteAt;
                    line = quoteLine;
                    break;
                }
                if (has(at) && text[at] != delimiter_ && !lineEnd(at)) {
                    record.Error = "a quoted field goes on after its closing quote";
                    break;
                }
            } else {
                while (has(at) && text[at] != delimiter_ && !lineEnd(at)) {
                    if (text[at] == '"') record.Error = "a quote inside a field that is not quoted";
                    field += text[at++];
                }
                if (!record.Error.empty()) break;
            }
            record.Fields.push_back(std::move(field));
            field.clear();
            if (has(at) && text[at] == delimiter_) {
                ++at;
            } else {
                ended = true;
                if (has(at)) skipLineEnd();
            }
        }
        if (!record.Error.empty()) {
            // The error is its record's first line; reading goes on at the
            // line after it, so that a quote that ran on into later lines
            // loses none of them.
            at = at_;
            line = line_;
            while (has(at) && !lineEnd(at)) ++at;
            if (has(at)) skipLineEnd();
            record.Fields.clear();
        }
    } catch (const NeedMoreText&) {
        return Outcome::NeedMore;
    }
    at_ = at;
    line_ = line;
    record.End = offset_ + at;
    const bool blank = record.Error.empty() && record.Fields.size() == 1 && record.Fields[0].empty();
    return blank ? Outcome::Blank : Outcome::Record;
}

}  // namespace kestrova::cli
