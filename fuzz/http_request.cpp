// Feeds arbitrary bytes to the request reader, whole and split in two reads.
#include "core/net/HttpRequest.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto request = kavrit::Http::parseRequest(bytes);
    if (request && request->body.size() > bytes.size())
        __builtin_trap();

    kavrit::HttpRequestReader reader(1024);
    const qsizetype half = bytes.size() / 2;
    reader.append(bytes.left(half));
    const auto state = reader.append(bytes.mid(half));
    if (state == kavrit::HttpRequestReader::State::complete && !reader.request())
        __builtin_trap();
    return 0;
}
