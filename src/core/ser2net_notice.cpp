#include "ser2net_notice.h"

#include <utility>

#include "text_codec.h"

namespace {

struct Notice
{
    const char *head;
    Ser2netNotice::Kind kind;
};

// ser2net 4's texts, as it sends them to a client it turns away.
constexpr Notice NOTICES[] = {
    {"Port already in use", Ser2netNotice::Kind::PortInUse},
    // Another of ser2net's connections to the same device has it open (or is still closing it).
    {"Port's device already in use", Ser2netNotice::Kind::PortInUse},
    {"Device open failure", Ser2netNotice::Kind::DeviceOpenFailure},
};

// Longest notice line kept waiting for its line end; ser2net's are far shorter, so a longer
// run of bytes is the device's after all.
constexpr int MAX_NOTICE_SIZE = 512;

} // namespace

QByteArray Ser2netNotice::take(const QByteArray &bytes)
{
    if (state_ == State::Passing)
        return bytes;
    if (state_ == State::Decided)
        return {};
    held_.append(bytes);
    decide(false);
    return release();
}

QByteArray Ser2netNotice::finish()
{
    if (state_ == State::Watching)
        decide(true);
    return release();
}

QByteArray Ser2netNotice::release()
{
    return state_ == State::Passing ? std::exchange(held_, {}) : QByteArray();
}

void Ser2netNotice::decide(bool at_end)
{
    for (const Notice &notice : NOTICES) {
        const QByteArray head(notice.head);
        if (held_.size() < head.size()) {
            if (head.startsWith(held_) && !at_end)
                return; // could still become this notice
            continue;
        }
        if (!held_.startsWith(head))
            continue;
        const int line_end = held_.indexOf('\n');
        if (line_end < 0 && !at_end) {
            if (held_.size() <= MAX_NOTICE_SIZE)
                return;
            break;
        }
        state_ = State::Decided;
        kind_ = notice.kind;
        // The peer's own words, shown in errors: a password it quotes is masked as the trace
        // masks the device's.
        text_ = text_codec::mask_password(QString::fromUtf8(line_end < 0 ? held_ : held_.left(line_end)).trimmed());
        held_.clear();
        return;
    }
    if (!held_.isEmpty() || at_end)
        state_ = State::Passing;
}
