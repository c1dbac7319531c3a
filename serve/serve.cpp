#include "serve/serve.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/label_job.h"
#include "app/symbology_names.h"
#include "files/save.h"
#include "render/renderer.h"
#include "serve/metrics.h"
#include "serve/service_pages.h"
#include "service/label.h"

namespace kestrova::cli {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t MaxTargetLength = 4096;
// The request line and headers together; a label's query is far shorter.
constexpr std::size_t MaxHeadBytes = 32 * 1024;
// A load balancer spreads connections, not requests: a connection that ends
// now and then lets it spread them anew.
constexpr std::size_t RequestsPerConnection = 1000;
// Of a request target, what the access log shows.
constexpr std::size_t LoggedTargetLength = 1024;
// Answers up to this size are always sent, so that a refusal can be; every
// larger one counts against the budget of bytes waiting for their readers.
constexpr std::size_t SmallAnswerBytes = 4 * 1024;
// After a stop signal, what a request that has begun to arrive still has.
constexpr std::chrono::milliseconds StopGrace{1000};

constexpr const char* TextType = "text/plain; charset=utf-8";
// Every URL names one picture for good: the same query always draws the same bytes.
constexpr const char* ForeverCached = "public, max-age=31536000, immutable";

// The cores this process may run on: its affinity mask (a container's or
// taskset's share), else every core the system has.
unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The threads that carry the connections: a few, since they only read and
// write; the drawing is the workers'.
unsigned DefaultIoThreads() { return std::clamp(UsableCores() / 2, 1u, 8u); }

struct ServeOptions {
    std::string Listen = "127.0.0.1:8080";
    unsigned Threads = UsableCores();
    unsigned IoThreads = DefaultIoThreads();
    unsigned MaxConnections = 256;
    unsigned TimeoutSeconds = 5;
    // As nginx names them: a request head to arrive once begun, a kept
    // connection to send its next one, and the pause between two writes
    // of an answer. The first two are --timeout's unless given.
    std::optional<unsigned> HeaderTimeout, IdleTimeout, SendTimeout;
    long long MaxPixels = 4'000'000;
    // A caption's height in pixels (char-size times scale): a large one
    // costs a tenth of a second to draw.
    long long MaxCaptionSize = 256;
    std::size_t MaxUnsentBytes = 256 * 1024 * 1024;
    // The origins whose pages may fetch labels; "*" for any.
    std::vector<std::string> AllowedOrigins;
};

const char* ContentTypeOf(int format) { return FormatById(format)->ContentType.data(); }

// A text for stderr that shows every byte and carries no line break or
// terminal control: other bytes than printable ASCII become \xHH.
std::string Escaped(std::string_view text, std::size_t shown) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < shown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c > 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (text.size() > shown) out += "...";
    return out.empty() ? "-" : out;
}

// One line per answer: method, target, status, body bytes, microseconds; an
// answer that did not reach its client whole says how much of it went. One
// write, so that the lines of different connections never mix.
void LogAnswer(std::string_view method, std::string_view target, int status, std::size_t bytes,
               std::chrono::microseconds took, std::optional<std::size_t> cutOffAfter = std::nullopt) {
    std::string line = Escaped(method, 16);
    line += ' ';
    line += Escaped(target, LoggedTargetLength);
    line += ' ' + std::to_string(status) + ' ' + std::to_string(bytes) + ' ' + std::to_string(took.count());
    if (cutOffAfter) line += " cut off after " + std::to_string(*cutOffAfter) + " bytes";
    line += '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

void Say(const std::string& message) { std::cerr << "kestrova: " << message << std::endl; }

// %XX sequences decoded, and '+' as a space where query text is read.
std::string DecodeUrl(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        unsigned value = 0;
        if (c == '%' && i + 2 < text.size() &&
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3) {
            out += static_cast<char>(value);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// What a label query asks for.
struct LabelQuery {
    Request Label;
    int Format() const { return Label.Format.value_or(FormatPng); }
};

// A drawn label, or why not.
struct Answer {
    int Status = 200;
    std::string Body;  // the picture, or the message
    const char* ContentType = TextType;
    std::string Symbology;  // of a drawn label, as the metrics name it
    std::string_view Format;
    std::vector<std::string> Warnings;  // of a drawn label, as the command prints them
};

Answer Refused(int status, std::string message) {
    Answer answer;
    answer.Status = status;
    answer.Body = std::move(message);
    return answer;
}

// The name of the symbology that the label draws: a number out of range
// draws Code 128, a number that the table rewrites draws its target.
std::string SymbologyLabel(const Request& label) {
    if (label.Named != nullptr) return std::string(label.Named->Name);
    const int code = label.Symbology.value_or(symbology::FirstCode);
    const SymbologyEntry* entry = FindSymbology(code);
    if (entry == nullptr) entry = FindSymbology(symbology::Code128);
    if (entry->RewrittenTo != 0) entry = FindSymbology(entry->RewrittenTo);
    return entry != nullptr && !entry->Name.empty() ? std::string(entry->Name) : "other";
}

// The settings by their query names: the command's option names without "--".
const Setting* SettingNamed(std::string_view name) {
    static const std::map<std::string, const Setting*, std::less<>> byName = [] {
        std::map<std::string, const Setting*, std::less<>> names;
        for (const Setting& setting : Settings()) names.emplace(setting.Name.substr(2), &setting);
        return names;
    }();
    const auto found = byName.find(name);
    return found == byName.end() ? nullptr : found->second;
}

// A setting's refusal in the words of the query: the parameter's name, not the
// option's, and the list of symbologies at /symbologies.
std::string InQueryWords(std::string message) {
    const auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    for (const Setting& setting : Settings()) {
        const std::string& option = setting.Name;
        for (std::size_t at = message.find(option); at != std::string::npos; at = message.find(option, at + 1)) {
            const std::size_t end = at + option.size();
            if ((at > 0 && wordChar(message[at - 1])) || (end < message.size() && wordChar(message[end]))) continue;
            message.erase(at, 2);
        }
    }
    constexpr std::string_view Listing = "kestrova --list-symbologies";
    for (std::size_t at = message.find(Listing); at != std::string::npos; at = message.find(Listing, at)) {
        message.replace(at, Listing.size(), "/symbologies");
    }
    return message;
}

// Fills query from the request target's query part, each parameter through
// the command's own setting of that name, a flag given without a value as
// yes; the message when one is refused. pairs, when asked for, gets the
// parameters as given.
std::optional<std::string> ReadQuery(std::string_view target, LabelQuery& query, QueryPairs* pairs = nullptr) {
    const std::size_t mark = target.find('?');
    const std::string_view text = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    std::map<std::string, std::optional<std::string>, std::less<>> given;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('&', start), text.size());
        const std::string_view pair = text.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        std::string name = DecodeUrl(pair.substr(0, equals), true);
        std::optional<std::string> value;
        if (equals != std::string_view::npos) value = DecodeUrl(pair.substr(equals + 1), true);
        if (pairs != nullptr) pairs->emplace_back(name, value.value_or(""));
        if (!given.emplace(name, std::move(value)).second) return "error: the parameter '" + name + "' is given twice";
    }
    for (const auto& [name, value] : given) {
        const Setting* setting = SettingNamed(name);
        if (setting == nullptr) return "error: unknown parameter '" + name + "'";
        try {
            setting->Store(query.Label, value.value_or(setting->Flag ? "yes" : ""));
        } catch (const SettingError& e) {
            return InQueryWords(std::string("error: ") + e.what());
        }
    }
    return std::nullopt;
}

// The worker threads that draw labels, each on a label of its own, so that
// none ever waits for another's state. Connections hand them a query once
// its request is read and are called back with the answer; no connection
// ever holds a worker while it reads or sends.
class LabelWorkers {
public:
    using Done = std::function<void(Answer)>;

    LabelWorkers(unsigned count, long long maxPixels) : maxPixels_(maxPixels) {
        for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~LabelWorkers() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    LabelWorkers(const LabelWorkers&) = delete;
    LabelWorkers& operator=(const LabelWorkers&) = delete;

    std::size_t Queued() {
        const std::lock_guard lock(mutex_);
        return jobs_.size();
    }

    // Draws the query on the next free worker, which then calls done.
    void Draw(std::shared_ptr<const LabelQuery> query, Done done) {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back({std::move(query), std::move(done)});
        }
        ready_.notify_one();
    }

private:
    struct Job {
        std::shared_ptr<const LabelQuery> Query;
        Done Finished;
    };

    void Work() {
        auto label = std::make_unique<LabelState>();
        label->Render.MaxPixels = maxPixels_;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job.Finished(DrawAnswer(*job.Query, *label));
        }
    }

    static Answer DrawAnswer(const LabelQuery& query, LabelState& label) {
        try {
            const DrawnLabel drawn = DrawLabel(query.Label, label);
            if (drawn.Report.Picture == nullptr) {
                // The refusal and the line that says what the symbology takes, as the command prints them.
                std::string message = drawn.Outcome.Messages.front();
                for (std::size_t i = 1; i < drawn.Outcome.Messages.size(); ++i) message += "\n" + drawn.Outcome.Messages[i];
                return Refused(400, InQueryWords(message));
            }
            std::vector<std::uint8_t> bytes;
            const char* failure = LabelBytes(drawn.Report, query.Format(), query.Label, bytes);
            ReleaseRender(label.Render);
            if (failure != nullptr) return Refused(400, std::string("error: ") + failure);
            Answer drawnAnswer;
            drawnAnswer.Body.assign(bytes.begin(), bytes.end());
            drawnAnswer.ContentType = ContentTypeOf(query.Format());
            drawnAnswer.Symbology = SymbologyLabel(query.Label);
            drawnAnswer.Format = FormatById(query.Format())->Name;
            for (const std::string& message : drawn.Outcome.Messages) {
                std::string warning = InQueryWords(message);
                // A header value holds no control characters.
                for (char& c : warning) {
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
                }
                drawnAnswer.Warnings.push_back(std::move(warning));
            }
            return drawnAnswer;
        } catch (const std::bad_alloc&) {
            ReleaseRender(label.Render);
            return Refused(503, "error: out of memory");
        }
    }

    long long maxPixels_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

std::string EntityTag(const std::string& body) {
    char tag[40];
    std::snprintf(tag, sizeof tag, "\"%016zx-%zx\"", std::hash<std::string_view>{}(body), body.size());
    return tag;
}

// Whether no entity tag of the request's If-None-Match fields matches tag,
// compared weakly as that field asks.
bool MatchesNoneOf(const std::vector<std::string>& fields, const std::string& tag) {
    for (const std::string_view value : fields) {
        for (std::size_t start = 0; start < value.size();) {
            const std::size_t end = std::min(value.find(',', start), value.size());
            std::string_view item = value.substr(start, end - start);
            start = end + 1;
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
            if (item.starts_with("W/")) item.remove_prefix(2);
            if (item == "*" || item == tag) return false;
        }
    }
    return true;
}

class Connection;

// What every connection shares: the options, the workers, the budget of
// unsent answer bytes, and the list of open connections that the limit and
// a stop signal go through.
struct ServerState {
    ServerState(const ServeOptions& options, LabelWorkers& workers) : Options(options), Workers(workers) {}

    const ServeOptions& Options;
    LabelWorkers& Workers;
    std::atomic<bool> Stopping{false};
    std::atomic<std::size_t> UnsentBytes{0};
    Metrics Counters;

    std::mutex ConnectionsLock;
    std::list<std::weak_ptr<Connection>> Connections;  // oldest first
};

using Request = http::request<http::empty_body>;
using Response = http::response<http::string_body>;

// One client's connection, on the I/O thread it was given: it reads a request head
// within the timeout and at most MaxHeadBytes, answers it, and reads the next,
// up to RequestsPerConnection. Every deadline is a timer that cancels the
// socket's operation, so that a request that did not arrive in time can still
// be answered 408.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, ServerState& server)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), server_(server) {}

    void Start(std::list<std::weak_ptr<Connection>>::iterator place) {
        place_ = place;
        AwaitRequest();
    }

    ~Connection() {
        const std::lock_guard lock(server_.ConnectionsLock);
        server_.Connections.erase(place_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Since when it has been waiting for a whole request head (steady clock
    // nanoseconds, 0 while a request is being answered): of these, the one
    // that has waited longest goes first when the connection limit is
    // reached, so a client that keeps its connection busy keeps it.
    std::int64_t WaitingSince() const { return waitingSince_.load(); }

    // Asked, at the connection limit, to make room: on its own thread it
    // closes if it still waits for a request with none in its socket or
    // whole in what it has read (a head that comes a little at a time gives
    // way too); a connection with a request to read is never closed.
    void CloseIfIdle() {
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
            if (self->closed_ || self->waitingSince_.load() == 0) return;
            error_code error;
            const auto data = self->buffer_.data();
            const std::string_view read(static_cast<const char*>(data.data()), data.size());
            if (self->socket_.available(error) > 0 || read.find("\r\n\r\n") != std::string_view::npos) return;
            self->server_.Counters.ConnectionEvicted();
            self->Close();
        });
    }

    // After a stop signal: a connection with no request ends at once, one
    // with a request arriving gets StopGrace to send it whole, and one being
    // answered ends after its answer.
    void Stop() {
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
            if (self->waitingSince_ == 0) return;
            if (self->RequestArriving()) {
                self->SetDeadline(StopGrace);
            } else {
                self->Close();
            }
        });
    }

private:
    // Waits for the first bytes of the next request; a connection that stays
    // idle past the timeout ends without an answer.
    void AwaitRequest() {
        // Marked already when the answer before went; marking again here,
        // on a thread that may run late, would put this connection behind
        // others that have waited less.
        if (waitingSince_ == 0) MarkWaiting();
        if (server_.Stopping && !RequestArriving()) return Close();
        if (buffer_.size() > 0) return ReadHead();
        SetDeadline(IdleDeadline());
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const error_code& error) {
            if (error || self->closed_ || self->timedOut_) return self->Close();
            self->ReadHead();
        });
    }

    void ReadHead() {
        start_ = Clock::now();
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(MaxHeadBytes));
        // The body is never read; a request that has one is refused by its head.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        SetDeadline(HeadDeadline());
        http::async_read_header(socket_, buffer_, *parser_,
                                [self = shared_from_this()](const error_code& error, std::size_t) { self->OnHead(error); });
    }

    void OnHead(const error_code& error) {
        if (closed_) return;
        if (error) {
            if (timedOut_) return Refuse(408, "error: the request did not arrive in time", true);
            if (error == http::error::header_limit) {
                // Once its request line is read, the parser has taken it from
                // the buffer: what is left is the fields, and too many of them
                // is a head too large, not a target.
                if (parser_->get().target().empty() && RequestLineTooLong()) return RefuseTarget();
                return Refuse(431, "error: the request head is over " + std::to_string(MaxHeadBytes) + " bytes", true);
            }
            // The client went, or its connection failed: nothing to answer.
            if (error.category() != error_code(http::error::header_limit).category() ||
                error == http::error::end_of_stream || error == http::error::partial_message) {
                return Close();
            }
            if (error == http::error::bad_target && RequestLineTooLong()) return RefuseTarget();
            // Empty lines before a request line are ignored (RFC 9112, 2.2),
            // once a request, so that a stream of them is no way to stay.
            if (!emptyLinesSkipped_ && SkipLeadingEmptyLines()) {
                emptyLinesSkipped_ = true;
                return ReadHead();
            }
            return Refuse(400, "error: Bad Request", true);
        }
        CancelDeadline();
        {
            const std::lock_guard lock(server_.ConnectionsLock);
            waitingSince_ = 0;
        }
        Route(parser_->get());
    }

    // Drops the CR and LF bytes that begin what was read; whether there were any.
    bool SkipLeadingEmptyLines() {
        const auto data = buffer_.data();
        const std::string_view read(static_cast<const char*>(data.data()), data.size());
        const std::size_t skipped = std::min(read.find_first_not_of("\r\n"), read.size());
        buffer_.consume(skipped);
        return skipped > 0;
    }

    // Whether what was read of the request line passes the target's limit.
    bool RequestLineTooLong() const {
        const auto data = buffer_.data();
        const std::string_view read(static_cast<const char*>(data.data()), data.size());
        const std::size_t lineEnd = read.find("\r\n");
        return (lineEnd == std::string_view::npos ? read.size() : lineEnd) > MaxTargetLength;
    }

    void RefuseTarget() {
        Refuse(414, "error: the request target is over " + std::to_string(MaxTargetLength) + " bytes", true);
    }

    struct Page {
        const char* Path;
        void (Connection::*Serve)(const Request&);
    };

    void Route(const Request& request) {
        emptyLinesSkipped_ = false;
        method_ = std::string(request.method_string());
        target_ = std::string(request.target());
        head_ = request.method() == http::verb::head;
        version_ = request.version();
        keepAlive_ = request.keep_alive();
        if (version_ != 10 && version_ != 11) return Refuse(505, "error: HTTP Version Not Supported", true);
        if (target_.size() > MaxTargetLength) return RefuseTarget();
        // An HTTP/1.1 request names its host once (RFC 9112, 3.2).
        if (version_ == 11 && request.count(http::field::host) != 1) {
            return Refuse(400, "error: an HTTP/1.1 request has one Host field", true);
        }
        // The body is never read: the connection cannot go on after one.
        if (request.count(http::field::transfer_encoding) != 0) {
            return Refuse(400, "error: a request here has no body", true);
        }
        // A length given twice, even alike, is how requests are smuggled
        // past a proxy that reads the other one.
        if (request.count(http::field::content_length) > 1) return Refuse(400, "error: Bad Request", true);
        const auto length = request.find(http::field::content_length);
        if (length != request.end() && length->value() != "0") return Refuse(413, "error: a request here has no body", true);
        if (request.method() == http::verb::unknown) {
            return Refuse(501, "error: " + std::string(Escaped(method_, 16)) + " is not a method this server knows", true);
        }
        static constexpr Page pages[] = {
            {"/", &Connection::ServePage},
            {"/label", &Connection::ServeLabel},
            {"/symbologies", &Connection::ServeSymbologies},
            {"/openapi.json", &Connection::ServeOpenApi},
            {"/metrics", &Connection::ServeMetrics},
            {"/healthz", &Connection::ServeHealth},
        };
        const std::string_view target = target_;
        const std::string path = DecodeUrl(target.substr(0, target.find('?')), false);
        const auto page = std::find_if(std::begin(pages), std::end(pages), [&](const Page& p) { return path == p.Path; });
        if (page == std::end(pages)) {
            return Refuse(404, "error: no such page: /, /label, /symbologies, /openapi.json, /metrics and /healthz are served");
        }
        page_ = page->Path;
        // Pages of other sites may fetch labels and the list, from the
        // origins that --allow-origin names.
        if (page_ == "/label" || page_ == "/symbologies") {
            if (const auto origin = request.find(http::field::origin); origin != request.end()) {
                allowOrigin_ = AllowedOrigin(std::string_view(origin->value().data(), origin->value().size()));
            }
            if (request.method() == http::verb::options && allowOrigin_) {
                Response response{http::status::no_content, version_};
                response.set(http::field::access_control_allow_methods, "GET, HEAD");
                response.set(http::field::access_control_allow_headers, "If-None-Match");
                response.set(http::field::access_control_max_age, "86400");
                return Send(std::move(response));
            }
        }
        if (request.method() != http::verb::get && !head_) {
            Response response = Plain(405, "error: " + path + " answers GET and HEAD only");
            response.set(http::field::allow, "GET, HEAD");
            return Send(std::move(response));
        }
        (this->*page->Serve)(request);
    }

    // The value of Access-Control-Allow-Origin for a request from origin, if any.
    std::optional<std::string> AllowedOrigin(std::string_view origin) const {
        for (const std::string& allowed : server_.Options.AllowedOrigins) {
            if (allowed == "*") return std::string("*");
            if (allowed == origin) return std::string(origin);
        }
        return std::nullopt;
    }

    // The label page: the form, and with a query the label it draws or the
    // server's refusal of it, so that it works without its script too.
    void ServePage(const Request&) {
        auto query = std::make_shared<LabelQuery>();
        QueryPairs given;
        const std::optional<std::string> refused = ReadQuery(target_, *query, &given);
        if (refused || given.empty()) return AnswerPage(given, refused.value_or(""));
        Draw(std::move(query), [given = std::move(given)](Connection& self, Answer answer) {
            self.AnswerPage(given, answer.Status == 200 ? std::string() : answer.Body);
        });
    }

    // Draws the query on a worker, then calls then on this connection's
    // thread. The guard keeps the I/O threads running while the label is
    // drawn, when no operation of the connection is pending.
    template <class Then>
    void Draw(std::shared_ptr<const LabelQuery> query, Then then) {
        server_.Workers.Draw(std::move(query), [self = shared_from_this(), then = std::move(then),
                                                work = asio::make_work_guard(socket_.get_executor())](Answer answer) mutable {
            asio::post(self->socket_.get_executor(), [self, then = std::move(then), answer = std::move(answer)]() mutable {
                then(*self, std::move(answer));
            });
            work.reset();
        });
    }

    void AnswerPage(const QueryPairs& given, std::string_view refusal) {
        if (closed_) return;
        Response response{http::status::ok, version_};
        response.set(http::field::content_type, "text/html; charset=utf-8");
        response.set(http::field::cache_control, "no-store");
        // The page runs its own inline script and loads nothing from elsewhere.
        response.set("Content-Security-Policy",
                     "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src 'self' blob:; "
                     "connect-src 'self'; form-action 'self'");
        response.body() = LabelPageHtml(given, refusal);
        Send(std::move(response));
    }

    void ServeOpenApi(const Request&) {
        static const std::string json = OpenApiJson();
        SendJson(json);
    }

    void SendJson(const std::string& json) {
        Response response{http::status::ok, version_};
        response.set(http::field::content_type, "application/json");
        response.body() = json;
        Send(std::move(response));
    }

    void ServeMetrics(const Request&) {
        std::size_t open = 0;
        {
            const std::lock_guard lock(server_.ConnectionsLock);
            open = server_.Connections.size();
        }
        Response response{http::status::ok, version_};
        response.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
        response.set(http::field::cache_control, "no-store");
        response.body() = server_.Counters.Text(open, server_.Workers.Queued());
        Send(std::move(response));
    }

    void ServeLabel(const Request& request) {
        auto query = std::make_shared<LabelQuery>();
        if (const std::optional<std::string> refused = ReadQuery(target_, *query)) return Refuse(400, *refused);
        // What a label would cost is checked before it waits for a worker.
        const cli::Request& label = query->Label;
        const long long caption =
            static_cast<long long>(label.CharSize.value_or(label.Caption.value_or(false) ? 14 : 0)) * label.Scale.value_or(1);
        if (caption > server_.Options.MaxCaptionSize) {
            return Refuse(413, "error: a caption " + std::to_string(caption) +
                                   " pixels high (char-size times scale) is over this server's --max-caption-size " +
                                   std::to_string(server_.Options.MaxCaptionSize));
        }
        // The conditions are kept: the request itself goes when the next is read.
        std::vector<std::string> conditions;
        const auto [first, last] = request.equal_range(http::field::if_none_match);
        for (auto field = first; field != last; ++field) conditions.emplace_back(field->value());
        Draw(std::move(query), [conditions = std::move(conditions)](Connection& self, Answer answer) {
            self.AnswerLabel(std::move(answer), conditions);
        });
    }

    void AnswerLabel(Answer answer, const std::vector<std::string>& conditions) {
        if (closed_) return;
        if (answer.Status != 200) return Refuse(answer.Status, std::move(answer.Body));
        server_.Counters.Drawn(answer.Symbology, answer.Format);
        const std::string tag = EntityTag(answer.Body);
        Response response{http::status::ok, version_};
        response.set(http::field::cache_control, ForeverCached);
        response.set(http::field::etag, tag);
        for (const std::string& warning : answer.Warnings) response.insert("X-Kestrova-Warning", warning);
        if (MatchesNoneOf(conditions, tag)) {
            response.set(http::field::content_type, answer.ContentType);
            response.body() = std::move(answer.Body);
        } else {
            response.result(http::status::not_modified);
            // The length of the picture the client has, not of this empty answer.
            bodyLength_ = answer.Body.size();
        }
        Send(std::move(response));
    }

    void ServeSymbologies(const Request&) {
        static const std::string json = SymbologiesJson();
        SendJson(json);
    }

    void ServeHealth(const Request&) {
        Response response = Plain(200, "ok");
        response.set(http::field::cache_control, "no-store");
        Send(std::move(response));
    }

    Response Plain(int status, std::string message) const {
        while (!message.empty() && message.back() == '\n') message.pop_back();
        Response response{static_cast<http::status>(status), version_ != 0 ? version_ : 11};
        response.set(http::field::content_type, TextType);
        response.body() = message + "\n";
        return response;
    }

    // An error answer; closing ends the connection after it, for a request
    // whose end cannot be known.
    void Refuse(int status, std::string message, bool closing = false) {
        closeAfter_ = closeAfter_ || closing;
        if (method_.empty()) {
            method_ = "-";
            target_ = "-";
        }
        Send(Plain(status, std::move(message)));
    }

    void Send(Response response) {
        if (closed_) return;
        ++served_;
        const bool keep = keepAlive_ && !closeAfter_ && !server_.Stopping && served_ < RequestsPerConnection;
        response.set("X-Content-Type-Options", "nosniff");
        if (allowOrigin_) {
            response.set(http::field::access_control_allow_origin, *allowOrigin_);
            response.set(http::field::access_control_expose_headers, "ETag, X-Kestrova-Warning");
        }
        // An answer that depends on the Origin says so whatever the origin,
        // so that a shared cache keeps the copies for other origins apart.
        const auto& origins = server_.Options.AllowedOrigins;
        if (!origins.empty() && std::find(origins.begin(), origins.end(), "*") == origins.end()) {
            response.set(http::field::vary, "Origin");
        }
        response.keep_alive(keep);
        if (!keep) closeAfter_ = true;
        const std::size_t bodyBytes = response.body().size();
        if (bodyLength_) {
            response.content_length(*bodyLength_);
            bodyLength_.reset();
        } else {
            response.content_length(bodyBytes);
        }
        if (head_) response.body().clear();
        sentBody_ = response.body().size();
        // Answers wait for slow readers within one budget for the whole
        // server; past it a new one is refused.
        if (sentBody_ > SmallAnswerBytes) {
            const std::size_t before = server_.UnsentBytes.fetch_add(sentBody_);
            if (before + sentBody_ > server_.Options.MaxUnsentBytes) {
                server_.UnsentBytes -= sentBody_;
                sentBody_ = 0;
                return Refuse(503, "error: too many answers are waiting for their clients; try again later", true);
            }
            counted_ = true;
        }
        status_ = response.result_int();
        response_ = std::make_unique<Response>(std::move(response));
        serializer_ = std::make_unique<http::response_serializer<http::string_body>>(*response_);
        written_ = 0;
        WriteSome();
    }

    // The answer in the writes the socket takes: the send timeout counts
    // the pause between two, so that a slow reader still gets it whole.
    void WriteSome() {
        SetDeadline(std::chrono::seconds(*server_.Options.SendTimeout));
        http::async_write_some(socket_, *serializer_, [self = shared_from_this()](const error_code& error, std::size_t n) {
            self->written_ += n;
            if (error || self->serializer_->is_done()) return self->OnSent(error, self->written_);
            self->WriteSome();
        });
    }

    void OnSent(const error_code& error, std::size_t written) {
        CancelDeadline();
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_);
        // A kept connection is without a request from here on, before its
        // answer is logged: whoever reads the log finds it so.
        if (!error && !closeAfter_) MarkWaiting();
        if (error) {
            // What of the body went: all that was written past the head.
            const std::size_t head = HeadSize();
            LogAnswer(method_, target_, status_, sentBody_, took, written > head ? written - head : 0);
        } else {
            LogAnswer(method_, target_, status_, sentBody_, took);
        }
        server_.Counters.Answered(page_.empty() ? "other" : page_, status_, error ? 0 : sentBody_,
                                  std::chrono::duration<double>(took).count());
        if (counted_) server_.UnsentBytes -= sentBody_;
        counted_ = false;
        serializer_.reset();
        response_.reset();
        method_.clear();
        target_.clear();
        page_ = {};
        allowOrigin_.reset();
        if (error || closeAfter_) return CloseGently();
        parser_.reset();
        AwaitRequest();
    }

    // The status line and fields as the serializer writes them.
    std::size_t HeadSize() const {
        std::ostringstream head;
        head << response_->base();
        return head.str().size();
    }

    static std::int64_t Now() { return std::max<std::int64_t>(1, Clock::now().time_since_epoch().count()); }
    void MarkWaiting() { waitingSince_ = Now(); }

    // What a request head has to arrive in, and a kept connection's next
    // request to begin: their timeouts, or after a stop signal the moment's grace.
    std::chrono::milliseconds HeadDeadline() const {
        return server_.Stopping ? StopGrace : std::chrono::seconds(*server_.Options.HeaderTimeout);
    }
    std::chrono::milliseconds IdleDeadline() const {
        return server_.Stopping ? StopGrace : std::chrono::seconds(*server_.Options.IdleTimeout);
    }

    // Whether bytes of a request have come, read already or still waiting
    // in the socket for the connection to wake up to them.
    bool RequestArriving() {
        error_code error;
        return buffer_.size() > 0 || parser_ || socket_.available(error) > 0;
    }

    void SetDeadline(std::chrono::steady_clock::duration after) {
        timer_.expires_after(after);
        timer_.async_wait([self = shared_from_this()](const error_code& error) {
            if (error) return;  // cancelled or moved
            self->timedOut_ = true;
            error_code ignored;
            self->socket_.cancel(ignored);
        });
    }
    void CancelDeadline() { timer_.cancel(); }

    // Input left unread when a socket closes makes it send a reset, which can
    // destroy the answer before the client reads it: the sending side ends
    // first, and what still arrives is read and dropped for a moment.
    void CloseGently() {
        if (closed_) return;
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        timedOut_ = false;
        SetDeadline(std::chrono::seconds(1));
        Drain();
    }
    void Drain() {
        socket_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](const error_code& error, std::size_t) {
            if (error || self->timedOut_) return self->Close();
            self->Drain();
        });
    }

    void Close() {
        if (closed_) return;
        closed_ = true;
        timer_.cancel();
        error_code ignored;
        socket_.close(ignored);
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    ServerState& server_;
    std::list<std::weak_ptr<Connection>>::iterator place_;
    std::atomic<std::int64_t> waitingSince_{Now()};  // a new connection waits since it was accepted

    boost::beast::flat_buffer buffer_{MaxHeadBytes};
    std::optional<http::request_parser<http::empty_body>> parser_;
    bool emptyLinesSkipped_ = false;
    std::size_t written_ = 0;
    std::unique_ptr<Response> response_;
    std::unique_ptr<http::response_serializer<http::string_body>> serializer_;
    char discard_[4096];

    Clock::time_point start_ = Clock::now();
    std::string method_, target_;
    std::string_view page_;  // one of ours, or empty
    std::optional<std::string> allowOrigin_;
    unsigned version_ = 11;
    bool head_ = false;
    bool keepAlive_ = true;
    bool closeAfter_ = false;
    bool timedOut_ = false;
    bool closed_ = false;
    bool counted_ = false;
    int status_ = 0;
    std::size_t sentBody_ = 0;
    std::optional<std::size_t> bodyLength_;
    std::size_t served_ = 0;
};

// An answer written straight to a socket that no connection takes: one over
// the limit. What has arrived is read first, so that the close sends no reset.
void RefuseSocket(tcp::socket& socket, int status, const std::string& message) {
    const std::string body = message + "\n";
    std::string answer = "HTTP/1.1 " + std::to_string(status) + ' ';
    answer += std::string(http::obsolete_reason(static_cast<http::status>(status)));
    answer += "\r\nContent-Type: ";
    answer += TextType;
    answer += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const int native = socket.native_handle();
    [[maybe_unused]] const ssize_t sent = ::send(native, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    LogAnswer("-", "-", status, body.size(), std::chrono::microseconds(0));
    ::shutdown(native, SHUT_WR);
    char discarded[4096];
    while (::recv(native, discarded, sizeof discarded, MSG_DONTWAIT) > 0) {
    }
    error_code ignored;
    socket.close(ignored);
}

// The I/O threads, each running a context of its own: a connection stays on
// the thread it was given, and nothing it does wakes another.
class IoThreads {
public:
    explicit IoThreads(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            contexts_.push_back(std::make_unique<asio::io_context>(1));
            keep_.push_back(asio::make_work_guard(*contexts_.back()));
        }
    }

    asio::io_context& First() { return *contexts_.front(); }

    // The context of the next connection, in turn; on the acceptor's thread.
    asio::io_context& Next() { return *contexts_[next_++ % contexts_.size()]; }

    // Runs the contexts, one on this thread and each other on a thread of
    // its own, until Release has been called and each has nothing left.
    void Run() {
        std::vector<std::thread> threads;
        for (std::size_t i = 1; i < contexts_.size(); ++i) threads.emplace_back([this, i] { contexts_[i]->run(); });
        contexts_.front()->run();
        for (std::thread& thread : threads) thread.join();
    }

    // Lets each context end once its work is done; on the first one's thread.
    void Release() { keep_.clear(); }

private:
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_;
    std::size_t next_ = 0;
};

// Accepts connections, each on the next I/O thread. At the limit the
// connection that has waited longest for a whole request gives its place, so
// idle and slow clients never lock out one that sends its requests; only when
// every connection is being answered is the new one refused 503.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    // The acceptor runs on the first I/O thread, which its handlers and Stop share.
    Listener(IoThreads& io, tcp::acceptor acceptor, ServerState& server)
        : io_(io), acceptor_(std::move(acceptor)), retry_(acceptor_.get_executor()), server_(server) {}

    // At the connection limit nothing is accepted (the listen backlog holds
    // the clients that come) until a connection ends; the connections that
    // have waited longest for a request are asked to give way meanwhile.
    void Accept() {
        if (AtLimit()) {
            retry_.expires_after(LimitPoll);
            retry_.async_wait([self = shared_from_this()](const error_code& waited) {
                if (!waited) self->Accept();
            });
            return;
        }
        acceptor_.async_accept(io_.Next(), [self = shared_from_this()](const error_code& error, tcp::socket socket) {
            self->OnAccept(error, std::move(socket));
        });
    }

    void Stop() {
        asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
            error_code ignored;
            self->acceptor_.close(ignored);
            self->retry_.cancel();
        });
    }

private:
    static constexpr std::chrono::milliseconds LimitPoll{2};

    // Whether a client waits in the listen backlog.
    bool ClientWaiting() {
        pollfd listening{acceptor_.native_handle(), POLLIN, 0};
        return poll(&listening, 1, 0) > 0;
    }

    // Whether the connections fill the limit; if so, and a client waits to
    // come in, the one that has waited longest for a request is asked to
    // close if idle.
    bool AtLimit() {
        std::vector<std::shared_ptr<Connection>> waiting;
        {
            const std::lock_guard lock(server_.ConnectionsLock);
            if (server_.Connections.size() < server_.Options.MaxConnections) return false;
            if (!ClientWaiting()) return true;
            for (const std::weak_ptr<Connection>& held : server_.Connections) {
                std::shared_ptr<Connection> connection = held.lock();
                if (connection && connection->WaitingSince() != 0) waiting.push_back(std::move(connection));
            }
        }
        const auto longest = std::min_element(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
            return a->WaitingSince() < b->WaitingSince();
        });
        if (longest != waiting.end()) (*longest)->CloseIfIdle();
        return true;
    }

    void OnAccept(const error_code& error, tcp::socket socket) {
        if (!acceptor_.is_open() || error == asio::error::operation_aborted) return;
        if (error) {
            // Out of descriptors or memory: the backlog waits a moment.
            retry_.expires_after(std::chrono::milliseconds(10));
            retry_.async_wait([self = shared_from_this()](const error_code& waited) {
                if (!waited) self->Accept();
            });
            return;
        }
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        Admit(std::move(socket));
        Accept();
    }

    // A connection accepted below the limit; 503 should another have taken
    // the last place meanwhile.
    void Admit(tcp::socket socket) {
        std::shared_ptr<Connection> admitted;
        std::list<std::weak_ptr<Connection>>::iterator place;
        {
            const std::lock_guard lock(server_.ConnectionsLock);
            if (server_.Connections.size() < server_.Options.MaxConnections) {
                admitted = std::make_shared<Connection>(std::move(socket), server_);
                server_.Connections.push_back(admitted);
                place = std::prev(server_.Connections.end());
            }
        }
        if (admitted) {
            admitted->Start(place);
        } else {
            server_.Counters.ConnectionRefused();
            RefuseSocket(socket, 503, "error: too many connections; try again later");
        }
    }

    IoThreads& io_;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    ServerState& server_;
};

// After a stop signal, every open connection in turn.
void StopConnections(ServerState& server) {
    std::vector<std::shared_ptr<Connection>> open;
    {
        const std::lock_guard lock(server.ConnectionsLock);
        for (const std::weak_ptr<Connection>& held : server.Connections) {
            if (auto connection = held.lock()) open.push_back(std::move(connection));
        }
    }
    for (const auto& connection : open) connection->Stop();
}

// ADDRESS:PORT with a numeric IPv4 address, [IPv6] or localhost.
std::optional<sockaddr_storage> ParseListen(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc{} || end != portText.data() + portText.size() || port > 65535) {
        return std::nullopt;
    }
    sockaddr_storage address{};
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<std::uint16_t>(port));
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &in6.sin6_addr) != 1) return std::nullopt;
        return address;
    }
    if (host == "localhost") host = "127.0.0.1";
    auto& in = reinterpret_cast<sockaddr_in&>(address);
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &in.sin_addr) != 1) return std::nullopt;
    return address;
}

tcp::endpoint Endpoint(const sockaddr_storage& address) {
    tcp::endpoint endpoint;
    const std::size_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    std::memcpy(endpoint.data(), &address, length);
    endpoint.resize(length);
    return endpoint;
}

// The exit statuses of serve besides ExitUsage.
constexpr int ExitStopped = 0;
constexpr int ExitCannotListen = 1;

int UsageError(const std::string& message) {
    Say("error: " + message);
    std::cerr << "Try 'kestrova serve --help' for more information.\n";
    return ExitUsage;
}

}  // namespace

int Serve(int argc, char** argv) {
    ServeOptions options;
    CLI::App app{"Serves labels over HTTP: GET /label with the label options as query parameters (symbology=code128, "
                 "text=..., format=svg, scale=2, caption, ...) answers the picture; GET /symbologies lists the "
                 "symbologies as JSON; GET /healthz answers ok. SIGHUP is logged and changes nothing. SIGINT or SIGTERM stops it once the requests in "
                 "progress are answered.",
                 "kestrova serve"};
    app.add_option("--listen", options.Listen, "The address and port: 127.0.0.1:8080, [::1]:8080, 0.0.0.0:80; port 0 "
                                               "takes a free one [default: 127.0.0.1:8080]")
        ->type_name("ADDR:PORT");
    app.add_option("--threads", options.Threads,
                   "Labels drawn at once, each worker thread on a label of its own [default: the cores this process "
                   "may use]")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--io-threads", options.IoThreads,
                   "Threads that read requests and write answers [default: half the cores this process may use, 1 "
                   "to 8]")
        ->type_name("N")
        ->check(CLI::Range(1u, 64u));
    app.add_option("--max-connections", options.MaxConnections,
                   "Client connections at once; past it new clients wait in the listen backlog while an idle one "
                   "gives way [default: 256]")
        ->type_name("N")
        ->check(CLI::Range(1u, 100000u));
    const auto timeout = [&app](const char* name, auto& field, const char* help) {
        app.add_option(name, field, help)->type_name("SECONDS")->check(CLI::Range(1u, 3600u));
    };
    timeout("--timeout", options.TimeoutSeconds,
            "Seconds a client has to send a request once it begins, to take each part of an answer, and to send the "
            "next request on a kept connection, where the three below are not given [default: 5]");
    timeout("--header-timeout", options.HeaderTimeout,
            "Seconds a request head has to arrive once it begins [default: --timeout]");
    timeout("--idle-timeout", options.IdleTimeout, "Seconds a kept connection waits for its next request [default: --timeout]");
    timeout("--send-timeout", options.SendTimeout,
            "Seconds an answer may wait between two writes for its client to read; the whole answer may take longer "
            "[default: 60, or --timeout when that is given]");
    app.add_option("--allow-origin", options.AllowedOrigins,
                   "An origin (https://shop.example) whose pages may fetch /label and /symbologies, answered with "
                   "Access-Control-Allow-Origin and its preflight; repeatable; * for any")
        ->type_name("ORIGIN");
    app.add_option("--max-unsent-bytes", options.MaxUnsentBytes,
                   "Bytes of answers (over 4 KiB) waiting for their clients at once; a new answer past "
                   "it is answered 503 [default: 268435456]")
        ->type_name("N")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 40));
    app.add_option("--max-caption-size", options.MaxCaptionSize,
                   "The tallest caption drawn, in pixels (char-size times scale); a label that asks for more is "
                   "answered 413 [default: 256]")
        ->type_name("N")
        ->check(CLI::Range(1LL, 32767LL));
    app.add_option("--max-pixels", options.MaxPixels,
                   "The largest picture drawn, in pixels; larger ones are refused with 'error: picture too large' "
                   "[default: 4000000]")
        ->type_name("N")
        ->check(CLI::Range(1LL, MaxPicturePixels));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        return UsageError(e.what());
    }
    const bool timeoutGiven = app.count("--timeout") != 0;
    if (!options.HeaderTimeout) options.HeaderTimeout = options.TimeoutSeconds;
    if (!options.IdleTimeout) options.IdleTimeout = options.TimeoutSeconds;
    if (!options.SendTimeout) options.SendTimeout = timeoutGiven ? options.TimeoutSeconds : 60u;
    const std::optional<sockaddr_storage> address = ParseListen(options.Listen);
    if (!address) {
        return UsageError("--listen: '" + options.Listen +
                          "' is not ADDRESS:PORT with a numeric IPv4 address, an IPv6 address in brackets, or localhost");
    }
    // Large answers in their own mappings, so that their memory goes back to
    // the system when they are sent, instead of staying with the heap that
    // glibc would otherwise grow for them. Not lower: a label's own buffers
    // would then be mapped and unmapped each time, and the workers would
    // wait for one another in the kernel.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);

    IoThreads io(options.IoThreads);
    tcp::acceptor acceptor(io.First());
    const tcp::endpoint endpoint = Endpoint(*address);
    error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        Say("error: cannot listen on " + options.Listen + ": " + std::strerror(error.value()));
        return ExitCannotListen;
    }
    const tcp::endpoint bound = acceptor.local_endpoint(error);
    const std::string ip = bound.address().to_string();
    Say("listening on http://" + (bound.address().is_v6() ? "[" + ip + "]" : ip) + ":" + std::to_string(bound.port()) +
        "/");

    // The stop signals reach the I/O threads only through the signal set.
    asio::signal_set signals(io.First(), SIGINT, SIGTERM);
    // SIGHUP asks a daemon to reload; the settings come from the command
    // line, so there is nothing to reload: it is logged, and no answer is lost.
    asio::signal_set hangups(io.First(), SIGHUP);
    std::function<void()> awaitHangup = [&hangups, &awaitHangup] {
        hangups.async_wait([&awaitHangup](const error_code& waited, int) {
            if (waited) return;
            Say("SIGHUP: nothing to reload (the settings come from the command line); going on");
            awaitHangup();
        });
    };
    awaitHangup();
    {
        LabelWorkers workers(options.Threads, options.MaxPixels);
        ServerState server(options, workers);
        auto listener = std::make_shared<Listener>(io, std::move(acceptor), server);
        listener->Accept();
        signals.async_wait([&server, &io, &hangups, listener](const error_code& waited, int) {
            if (waited) return;
            hangups.cancel();
            Say("stopping: answering the requests in progress");
            server.Stopping = true;
            listener->Stop();
            StopConnections(server);
            io.Release();
        });
        io.Run();
    }
    Say("stopped");
    return ExitStopped;
}

}  // namespace kestrova::cli
