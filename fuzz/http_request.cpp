// Feeds arbitrary bytes to the request reader, whole and split in two reads, and what it
// reads to the remote control's router.
#include "core/net/HttpRequest.h"
#include "core/remote/RemoteProtocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const kavrit::Http::ReadResult read = kavrit::Http::readRequest(bytes);
    const auto &request = read.request;
    // A request must be present exactly when the status is complete. Each broken rule traps,
    // because a crash is what the fuzzer records; returning normally would pass.
    if (request.has_value() != (read.status == kavrit::Http::ReadStatus::complete))
        __builtin_trap();
    // The body is part of the input, so it can never be longer than it, whatever length the
    // headers declare.
    if (request && request->body.size() > bytes.size())
        __builtin_trap();
    if (request) {
        // Looking a header up by contains and by find must agree, whether or not the input held
        // it.
        if (!(*request == *request) || request->headers.contains("host") != request->headers.find("host").has_value())
            __builtin_trap();
        const auto token = kavrit::Http::bearerToken(request->headers);
        // The result is dropped: the call only has to survive arbitrary headers.
        kavrit::Http::declaredContentLength(request->headers);
        const kavrit::RemoteResponse response = kavrit::RemoteProtocol::route(
            request->method, request->path, request->body, token, QStringLiteral("secret"), {true, true});
        // Only the right token reaches anything under /api.
        if (response.request && request->path.contains(QStringLiteral("/api")) && token != QStringLiteral("secret")
            && !std::holds_alternative<kavrit::RemoteRequest::Page>(response.request->value))
            __builtin_trap();
        response.httpBytes();
    }

    kavrit::HttpRequestReader reader(1024);
    // Seven bytes split into three and four; an input of one byte makes the first append empty.
    const qsizetype half = bytes.size() / 2;
    reader.append(bytes.left(half));
    const auto state = reader.append(bytes.mid(half));
    if (state == kavrit::HttpRequestReader::State::complete && !reader.request())
        __builtin_trap();
    return 0;
}
