#include "serve/serve.h"

// The request head's limits are ours; poll() instead of select() lets a
// socket number pass FD_SETSIZE.
#define CPPHTTPLIB_USE_POLL
#define CPPHTTPLIB_REQUEST_URI_MAX_LENGTH 4096
#include <httplib.h>

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/label_job.h"
#include "app/symbology_names.h"
#include "files/save.h"
#include "render/renderer.h"
#include "service/label.h"

namespace kestrova::cli {

namespace {

using Clock = std::chrono::steady_clock;
using httplib::Server;

constexpr std::size_t MaxTargetLength = CPPHTTPLIB_REQUEST_URI_MAX_LENGTH;
// The request line and headers together; a label's query is far shorter.
constexpr std::size_t MaxHeadBytes = 32 * 1024;
// A load balancer spreads connections, not requests: a connection that ends
// now and then lets it spread them anew.
constexpr std::size_t RequestsPerConnection = 1000;
// Of a request target, what the access log shows.
constexpr std::size_t LoggedTargetLength = 1024;

constexpr const char* TextType = "text/plain; charset=utf-8";
// Every URL names one picture for good: the same query always draws the same bytes.
constexpr const char* ForeverCached = "public, max-age=31536000, immutable";

struct ServeOptions {
    std::string Listen = "127.0.0.1:8080";
    unsigned Threads = std::max(1u, std::thread::hardware_concurrency());
    unsigned MaxConnections = 256;
    unsigned TimeoutSeconds = 5;
    long long MaxPixels = 4'000'000;
};

const char* ContentTypeOf(int format) { return FormatById(format)->ContentType.data(); }

// A JSON string: the text in quotes, with quotes, backslashes and control
// characters escaped.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// Every code, as kestrova --list-symbologies shows it.
std::string SymbologiesJson() {
    std::string json = "[\n";
    for (const SymbologyName& entry : SymbologyNames()) {
        if (json.size() > 2) json += ",\n";
        json += "  {\"number\": " + std::to_string(entry.Code) + ", \"name\": " + JsonString(entry.Name) +
                ", \"description\": " + JsonString(entry.Description) +
                ", \"use\": " + JsonString(WhatThisBuildDoes(entry.Code)) + "}";
    }
    return json + "\n]\n";
}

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

// One line per answer: method, target, status, body bytes, microseconds.
// One write, so that the lines of different connections never mix.
void LogAnswer(std::string_view method, std::string_view target, int status, std::size_t bytes,
               std::chrono::microseconds took) {
    const std::string line = Escaped(method, 16) + ' ' + Escaped(target, LoggedTargetLength) + ' ' +
                             std::to_string(status) + ' ' + std::to_string(bytes) + ' ' +
                             std::to_string(took.count()) + '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

void Say(const std::string& message) { std::cerr << "kestrova: " << message << std::endl; }

// An answer written straight to a socket, for the cases where no request is
// read: a connection over the limit, a request that never arrived in time.
void SendCanned(int socket, int status, const std::string& message) {
    const std::string body = message + "\n";
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + ' ' + httplib::detail::status_message(status) +
                               "\r\nContent-Type: " + TextType + "\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body;
    [[maybe_unused]] const ssize_t sent = ::send(socket, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    LogAnswer("-", "-", status, body.size(), std::chrono::microseconds(0));
}

// Input left unread when a socket closes makes it send a reset, which can
// destroy the answer before the client reads it: what has arrived is read
// first, and the answer ends with a plain end of stream.
void CloseGently(int socket) {
    ::shutdown(socket, SHUT_WR);
    char discarded[4096];
    while (::recv(socket, discarded, sizeof discarded, MSG_DONTWAIT) > 0) {
    }
    ::close(socket);
}

// The address and port of a socket's end, as text.
void SocketName(int socket, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int got = peer ? getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                         : getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    char text[INET6_ADDRSTRLEN] = "";
    port = 0;
    if (got == 0 && address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (got == 0 && address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    }
    ip = text;
}

// One client's connection, as httplib reads and writes it, with the limits
// that keep a slow or hostile client from holding it: each request head must
// arrive within the timeout and hold at most MaxHeadBytes, and each answer
// must be taken within the timeout. An answer is sent in one piece when the
// request is done.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int socket, std::chrono::milliseconds timeout) : socket_(socket), timeout_(timeout) {
        SocketName(socket_, true, remoteIp_, remotePort_);
        SocketName(socket_, false, localIp_, localPort_);
    }
    ~ConnectionStream() override { CloseGently(socket_); }
    ConnectionStream(const ConnectionStream&) = delete;
    ConnectionStream& operator=(const ConnectionStream&) = delete;

    // Waits for the next request. False when the client is gone, stays idle
    // past the timeout, or stop is signalled first; a request that is already
    // arriving is still read when stop is signalled.
    bool AwaitRequest(int stop) {
        if (inStart_ < inEnd_) return true;
        pollfd waits[2] = {{socket_, POLLIN, 0}, {stop, POLLIN, 0}};
        int ready;
        do {
            ready = poll(waits, 2, static_cast<int>(timeout_.count()));
        } while (ready < 0 && errno == EINTR);
        return ready > 0 && waits[0].revents != 0;
    }

    void StartRequest() {
        deadline_ = Clock::now() + timeout_;
        writing_ = false;
        headLeft_ = MaxHeadBytes;
        timedOut_ = headTooLarge_ = answered_ = false;
    }

    // Sends what the answer wrote; false when the client does not take it.
    bool Flush() {
        if (!writing_) {
            writing_ = true;
            deadline_ = Clock::now() + timeout_;
        }
        std::size_t sent = 0;
        while (sent < out_.size()) {
            const ssize_t n = ::send(socket_, out_.data() + sent, out_.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0) {
                sent += static_cast<std::size_t>(n);
            } else if (errno == EAGAIN) {
                if (!Wait(POLLOUT)) return false;
            } else if (errno != EINTR) {
                return false;
            }
        }
        out_.clear();
        return true;
    }

    bool TimedOut() const { return timedOut_; }
    bool HeadTooLarge() const { return headTooLarge_; }
    bool Answered() const { return answered_; }
    int Socket() const { return socket_; }

    bool is_readable() const override { return inStart_ < inEnd_; }
    bool is_writable() const override { return true; }

    // The head's limit reads as the end of the stream, so that httplib
    // answers with what it has read (414 for a long request line).
    ssize_t read(char* ptr, size_t size) override {
        if (headLeft_ == 0) {
            headTooLarge_ = true;
            return 0;
        }
        while (inStart_ == inEnd_) {
            const ssize_t n = ::recv(socket_, in_, sizeof in_, MSG_DONTWAIT);
            if (n > 0) {
                inStart_ = 0;
                inEnd_ = static_cast<std::size_t>(n);
            } else if (n == 0) {
                return 0;
            } else if (errno == EAGAIN) {
                if (!Wait(POLLIN)) return -1;
            } else if (errno != EINTR) {
                return -1;
            }
        }
        const std::size_t n = std::min({size, inEnd_ - inStart_, headLeft_});
        std::memcpy(ptr, in_ + inStart_, n);
        inStart_ += n;
        headLeft_ -= n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        answered_ = true;
        out_.append(ptr, size);
        // A large picture goes out as it comes rather than twice in memory.
        if (out_.size() >= 64 * 1024 && !Flush()) return -1;
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = remoteIp_;
        port = remotePort_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = localIp_;
        port = localPort_;
    }
    socket_t socket() const override { return socket_; }

private:
    // Waits until the socket is ready for events or the deadline passes. The
    // socket is tried first and waited for only when it would block, so a
    // client that keeps up costs no wait, and one that does not meets the
    // deadline here.
    bool Wait(short events) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) {
                timedOut_ = true;
                return false;
            }
            pollfd wait{socket_, events, 0};
            const int ready = poll(&wait, 1, static_cast<int>(left.count()));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    int socket_;
    std::chrono::milliseconds timeout_;
    Clock::time_point deadline_{};
    bool writing_ = false;
    std::size_t headLeft_ = MaxHeadBytes;
    bool timedOut_ = false;
    bool headTooLarge_ = false;
    bool answered_ = false;
    char in_[16 * 1024];
    std::size_t inStart_ = 0;
    std::size_t inEnd_ = 0;
    std::string out_;
    std::string remoteIp_, localIp_;
    int remotePort_ = 0, localPort_ = 0;
};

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
};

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

// Fills query from the request target's query part, each parameter through
// the command's own setting of that name, a flag given without a value as
// yes; the message when one is refused.
std::optional<std::string> ReadQuery(const std::string& target, LabelQuery& query) {
    const std::size_t mark = target.find('?');
    const std::string_view text = mark == std::string::npos ? std::string_view() : std::string_view(target).substr(mark + 1);
    std::map<std::string, std::optional<std::string>, std::less<>> given;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('&', start), text.size());
        const std::string_view pair = text.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        std::string name = httplib::detail::decode_url(std::string(pair.substr(0, equals)), true);
        std::optional<std::string> value;
        if (equals != std::string_view::npos) value = httplib::detail::decode_url(std::string(pair.substr(equals + 1)), true);
        if (!given.emplace(name, std::move(value)).second) return "error: the parameter '" + name + "' is given twice";
    }
    for (const auto& [name, value] : given) {
        const Setting* setting = SettingNamed(name);
        if (setting == nullptr) return "error: unknown parameter '" + name + "'";
        try {
            setting->Store(query.Label, value.value_or(setting->Flag ? "yes" : ""));
        } catch (const SettingError& e) {
            return std::string("error: ") + e.what();
        }
    }
    return std::nullopt;
}

// The worker threads that draw labels, each on a label of its own, so that
// none ever waits for another's state; clients never hold one, since a query
// reaches them only once its request is read, and leaves them before its
// answer is sent.
class LabelWorkers {
public:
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

    // Draws the query on the next free worker; waits for it.
    Answer Draw(const LabelQuery& query) {
        Job job;
        job.Query = &query;
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(&job);
        }
        ready_.notify_one();
        job.Done.acquire();
        return std::move(job.Result);
    }

private:
    struct Job {
        const LabelQuery* Query = nullptr;
        Answer Result;
        std::binary_semaphore Done{0};
    };

    void Work() {
        auto label = std::make_unique<LabelState>();
        label->Render.MaxPixels = maxPixels_;
        for (;;) {
            Job* job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = jobs_.front();
                jobs_.pop_front();
            }
            job->Result = DrawAnswer(*job->Query, *label);
            job->Done.release();
        }
    }

    static Answer DrawAnswer(const LabelQuery& query, LabelState& label) {
        try {
            const DrawnLabel drawn = DrawLabel(query.Label, label);
            if (drawn.Report.Picture == nullptr) {
                // The refusal and the line that says what the symbology takes, as the command prints them.
                std::string message = drawn.Outcome.Messages.front();
                for (std::size_t i = 1; i < drawn.Outcome.Messages.size(); ++i) message += "\n" + drawn.Outcome.Messages[i];
                return {400, message};
            }
            std::vector<std::uint8_t> bytes;
            const char* failure = LabelBytes(drawn.Report, query.Format(), query.Label, bytes);
            ReleaseRender(label.Render);
            if (failure != nullptr) return {400, std::string("error: ") + failure};
            return {200, std::string(bytes.begin(), bytes.end()), ContentTypeOf(query.Format())};
        } catch (const std::bad_alloc&) {
            ReleaseRender(label.Render);
            return {503, "error: out of memory"};
        }
    }

    long long maxPixels_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job*> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The threads that hold client connections, one each, started as they are
// needed and kept; at most limit connections at once.
class ConnectionThreads {
public:
    ConnectionThreads(unsigned limit, std::function<void(int)> serve) : limit_(limit), serve_(std::move(serve)) {}
    ~ConnectionThreads() { Finish(); }
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // Takes an accepted socket to serve; false, leaving it to the caller,
    // at the limit or when no thread can be started.
    bool Take(int socket) {
        const std::lock_guard lock(mutex_);
        if (active_ >= limit_) return false;
        if (waiting_.size() >= idle_) {
            try {
                threads_.emplace_back([this] { Run(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        ++active_;
        waiting_.push_back(socket);
        ready_.notify_one();
        return true;
    }

    // Serves what was taken to its end, then ends the threads.
    void Finish() {
        {
            const std::lock_guard lock(mutex_);
            finishing_ = true;
        }
        ready_.notify_all();
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return finishing_ || !waiting_.empty(); });
            --idle_;
            if (waiting_.empty()) return;
            const int socket = waiting_.front();
            waiting_.pop_front();
            lock.unlock();
            serve_(socket);
            lock.lock();
            --active_;
        }
    }

    const unsigned limit_;
    const std::function<void(int)> serve_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<int> waiting_;
    unsigned active_ = 0;  // taken and not yet ended
    std::size_t idle_ = 0;
    bool finishing_ = false;
    std::vector<std::thread> threads_;
};

// The request a connection thread is answering. httplib's handlers see only
// the request and the answer; what else they need about the exchange is here.
struct Exchange {
    ConnectionStream* Stream;
    Clock::time_point Start;
    bool Close = false;  // end the connection after this answer
};
thread_local Exchange* CurrentExchange = nullptr;

// httplib parses requests and writes answers; the connections, their limits
// and the routing are ours.
class LabelServer final : public Server {
public:
    // stop is an eventfd that Stop signals.
    LabelServer(const ServeOptions& options, LabelWorkers& workers, int stop)
        : workers_(workers), timeout_(std::chrono::seconds(options.TimeoutSeconds)), stop_(stop) {
        set_keep_alive_max_count(RequestsPerConnection);
        set_keep_alive_timeout(options.TimeoutSeconds);
        set_default_headers({{"X-Content-Type-Options", "nosniff"}});
        set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            Route(req, res);
            return HandlerResponse::Handled;
        });
        set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) { return Explain(res); }));
        set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
            if (CurrentExchange->Close || stopping_) {
                res.headers.erase("Keep-Alive");
                res.headers.erase("Connection");
                res.set_header("Connection", "close");
            }
        });
        set_logger([](const httplib::Request& req, const httplib::Response& res) {
            const std::size_t bytes = req.method == "HEAD" ? 0 : res.body.size();
            LogAnswer(req.method, req.target, res.status, bytes,
                      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - CurrentExchange->Start));
        });
    }
    // Answers a connection's requests until it ends; on a connection thread.
    // A connection that fails, out of memory say, ends; the others go on.
    void ServeConnection(int socket) {
        try {
            ServeRequests(socket);
        } catch (const std::exception&) {
            CurrentExchange = nullptr;
        }
    }

    // Connections end after the answer in progress; idle ones at once.
    void Stop() {
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
    }

private:
    void ServeRequests(int socket) {
        ConnectionStream stream(socket, timeout_);
        for (std::size_t served = 0; served < RequestsPerConnection; ++served) {
            if (!stream.AwaitRequest(stop_)) return;
            Exchange exchange{&stream, Clock::now()};
            CurrentExchange = &exchange;
            stream.StartRequest();
            bool clientClosed = false;
            const bool read = process_request(stream, stopping_ || served + 1 == RequestsPerConnection, clientClosed,
                                              nullptr);
            CurrentExchange = nullptr;
            if (!read && stream.TimedOut() && !stream.Answered()) {
                SendCanned(stream.Socket(), 408, "error: the request did not arrive in time");
                return;
            }
            // After a stop, the next wait ends the connection unless a request
            // is already arriving on it, which is still answered.
            if (!stream.Flush() || !read || clientClosed || exchange.Close || stream.HeadTooLarge()) return;
        }
    }

    struct Page {
        const char* Path;
        void (LabelServer::*Serve)(const httplib::Request&, httplib::Response&);
    };

    static void Refuse(httplib::Response& res, int status, std::string message) {
        while (!message.empty() && message.back() == '\n') message.pop_back();
        res.status = status;
        res.set_header("Content-Type", TextType);
        res.body = message + "\n";
    }

    // A text for the errors that httplib answers itself, and the reasons
    // that only the connection knows.
    static HandlerResponse Explain(httplib::Response& res) {
        const ConnectionStream& stream = *CurrentExchange->Stream;
        if (stream.TimedOut()) {
            CurrentExchange->Close = true;
            Refuse(res, 408, "error: the request did not arrive in time");
        } else if (stream.HeadTooLarge() && res.status != 414) {
            CurrentExchange->Close = true;
            Refuse(res, 431, "error: the request head is over " + std::to_string(MaxHeadBytes) + " bytes");
        } else if (res.body.empty()) {
            if (res.status == 414) {
                Refuse(res, 414, "error: the request target is over " + std::to_string(MaxTargetLength) + " bytes");
            } else {
                Refuse(res, res.status, "error: " + std::string(httplib::detail::status_message(res.status)));
            }
        } else {
            return HandlerResponse::Unhandled;
        }
        return HandlerResponse::Handled;
    }

    void Route(const httplib::Request& req, httplib::Response& res) {
        // The body is never read: the connection cannot go on after one.
        const std::string length = req.get_header_value("Content-Length");
        if (req.has_header("Transfer-Encoding") || (!length.empty() && length != "0")) {
            CurrentExchange->Close = true;
            return Refuse(res, 413, "error: a request here has no body");
        }
        static constexpr Page pages[] = {
            {"/label", &LabelServer::ServeLabel},
            {"/symbologies", &LabelServer::ServeSymbologies},
            {"/healthz", &LabelServer::ServeHealth},
        };
        const auto page = std::find_if(std::begin(pages), std::end(pages),
                                       [&](const Page& p) { return req.path == p.Path; });
        if (page == std::end(pages)) return Refuse(res, 404, "error: no such page: /label, /symbologies and /healthz are served");
        if (req.method != "GET" && req.method != "HEAD") {
            res.set_header("Allow", "GET, HEAD");
            return Refuse(res, 405, "error: " + req.path + " answers GET and HEAD only");
        }
        (this->*page->Serve)(req, res);
    }

    void ServeLabel(const httplib::Request& req, httplib::Response& res) {
        LabelQuery query;
        if (const std::optional<std::string> refused = ReadQuery(req.target, query)) return Refuse(res, 400, *refused);
        Answer answer = workers_.Draw(query);
        if (answer.Status != 200) return Refuse(res, answer.Status, std::move(answer.Body));

        const std::string tag = EntityTag(answer.Body);
        res.set_header("Cache-Control", ForeverCached);
        res.set_header("ETag", tag);
        if (MatchesNoneOf(req, tag)) {
            // The status is left to httplib, which makes it 206 for a range.
            res.set_header("Content-Type", answer.ContentType);
            res.body = std::move(answer.Body);
        } else {
            res.status = 304;
            // The length of the picture the client has, not of this empty answer.
            res.set_header("Content-Length", std::to_string(answer.Body.size()));
        }
    }

    void ServeSymbologies(const httplib::Request&, httplib::Response& res) {
        static const std::string json = SymbologiesJson();
        res.set_header("Content-Type", "application/json");
        res.body = json;
    }

    void ServeHealth(const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Type", TextType);
        res.body = "ok\n";
    }

    static std::string EntityTag(const std::string& body) {
        char tag[40];
        std::snprintf(tag, sizeof tag, "\"%016zx-%zx\"", std::hash<std::string_view>{}(body), body.size());
        return tag;
    }

    // Whether no entity tag of the request's If-None-Match fields matches
    // tag, compared weakly as that field asks.
    static bool MatchesNoneOf(const httplib::Request& req, const std::string& tag) {
        const std::size_t fields = req.get_header_value_count("If-None-Match");
        for (std::size_t i = 0; i < fields; ++i) {
            const std::string value = req.get_header_value("If-None-Match", i);
            for (std::size_t start = 0; start < value.size();) {
                const std::size_t end = std::min(value.find(',', start), value.size());
                std::string_view item = std::string_view(value).substr(start, end - start);
                start = end + 1;
                while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
                while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
                if (item.starts_with("W/")) item.remove_prefix(2);
                if (item == "*" || item == tag) return false;
            }
        }
        return true;
    }

    LabelWorkers& workers_;
    const std::chrono::milliseconds timeout_;
    const int stop_;
    std::atomic<bool> stopping_{false};
};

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

// A listening socket, or -1 with errno set.
int Listen(const sockaddr_storage& address) {
    const int listener = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return -1;
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(listener, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(listener);
        errno = error;
        return -1;
    }
    return listener;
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
                 "symbologies as JSON; GET /healthz answers ok. SIGINT or SIGTERM stops it once the requests in "
                 "progress are answered.",
                 "kestrova serve"};
    app.add_option("--listen", options.Listen, "The address and port: 127.0.0.1:8080, [::1]:8080, 0.0.0.0:80; port 0 "
                                               "takes a free one [default: 127.0.0.1:8080]")
        ->type_name("ADDR:PORT");
    app.add_option("--threads", options.Threads,
                   "Labels drawn at once, each worker thread on a label of its own [default: the number of cores]")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--max-connections", options.MaxConnections,
                   "Client connections at once; one more is answered 503 [default: 256]")
        ->type_name("N")
        ->check(CLI::Range(1u, 100000u));
    app.add_option("--timeout", options.TimeoutSeconds,
                   "Seconds a client has to send a request once it begins, to take an answer, and to send the next "
                   "request on a kept connection [default: 5]")
        ->type_name("SECONDS")
        ->check(CLI::Range(1u, 3600u));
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
    const std::optional<sockaddr_storage> address = ParseListen(options.Listen);
    if (!address) {
        return UsageError("--listen: '" + options.Listen +
                          "' is not ADDRESS:PORT with a numeric IPv4 address, an IPv6 address in brackets, or localhost");
    }

    // The stop signals arrive through a descriptor that the accepting thread
    // waits on; every thread started from here on keeps them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    const int stop = eventfd(0, EFD_CLOEXEC);
    const int listener = Listen(*address);
    if (signals < 0 || stop < 0 || listener < 0) {
        Say("error: cannot listen on " + options.Listen + ": " + std::strerror(errno));
        return ExitCannotListen;
    }
    std::string ip;
    int port = 0;
    SocketName(listener, false, ip, port);
    Say("listening on http://" + (address->ss_family == AF_INET6 ? "[" + ip + "]" : ip) + ":" + std::to_string(port) +
        "/");

    {
        LabelWorkers workers(options.Threads, options.MaxPixels);
        LabelServer server(options, workers, stop);
        ConnectionThreads connections(options.MaxConnections, [&server](int socket) { server.ServeConnection(socket); });
        pollfd waits[2] = {{listener, POLLIN, 0}, {signals, POLLIN, 0}};
        while (waits[1].revents == 0) {
            if (poll(waits, 2, -1) < 0 || (waits[0].revents & POLLIN) == 0) continue;
            const int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) {
                // Out of descriptors or memory: the backlog waits a moment.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                continue;
            }
            const int on = 1;
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            if (!connections.Take(socket)) {
                SendCanned(socket, 503, "error: too many connections; try again later");
                CloseGently(socket);
            }
        }
        ::close(listener);
        Say("stopping: answering the requests in progress");
        server.Stop();
        connections.Finish();
    }
    ::close(stop);
    ::close(signals);
    Say("stopped");
    return ExitStopped;
}

}  // namespace kestrova::cli
