// Companion socket frames as a peer may send them: a complete frame gives a message that, framed
// again, parses to the same message; nothing ever reads past the bytes at hand.

#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "desktop/companion.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrel;
    // A copy of exactly the input's size: a read past its end is an AddressSanitizer report.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CompanionMessage message;
    if (ParseCompanionFrame(bytes, message) != CompanionFrame::Complete) return 0;
    if (message.payload.size() > kCompanionMaxPayload) fuzz::Fail("payload over the cap");
    CompanionMessage again;
    const QByteArray frame = MakeCompanionFrame(message.senderClass, message.code, message.payload);
    if (ParseCompanionFrame(frame, again) != CompanionFrame::Complete)
        fuzz::Fail("a framed message does not parse");
    if (again.code != message.code || again.payload != message.payload)
        fuzz::Fail("frame -> parse changed the message");
    // A declared class that is no class name (bytes that are not UTF-8, too long) is never
    // believed; a real one comes through unchanged.
    if (IsCompanionClassName(message.senderClass) && again.senderClass != message.senderClass)
        fuzz::Fail("frame -> parse changed the sender class");
    QByteArray text;
    SplitOstraPayload(message.payload, text);
    QString wide;
    SplitOstraPayloadUtf16(message.payload, wide);
    return 0;
}
