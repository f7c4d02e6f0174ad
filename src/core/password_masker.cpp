#include "password_masker.h"

#include "text_codec.h"

namespace {

constexpr QChar VALUE_END = device_vocabulary::FRAME_END;

const QString &marker()
{
    static const QString text = text_codec::PASSWORD_KEY + QLatin1Char('=');
    return text;
}

} // namespace

QString PasswordMasker::mask(const QString &text, QList<Run> *runs)
{
    const QString &mark = marker();
    QString out;
    out.reserve(text.size());
    // A text that starts inside a value gets its own "****" for the part it carries.
    bool run_shown = false;
    qsizetype run_start = 0;
    const auto end_run = [&](qsizetype end) {
        if (runs)
            runs->append({run_start, end - run_start});
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (in_value_) {
            if (c == VALUE_END) {
                in_value_ = false;
                if (run_shown)
                    end_run(i);
                out += c;
            } else if (!run_shown) {
                out += text_codec::PASSWORD_MASK;
                run_shown = true;
                run_start = i;
            }
            continue;
        }
        out += c;
        // The marker's first character occurs in it only once, so a mismatch restarts the match
        // at this character or before it.
        if (c == mark.at(matched_))
            ++matched_;
        else
            matched_ = c == mark.at(0) ? 1 : 0;
        if (matched_ == mark.size()) {
            matched_ = 0;
            in_value_ = true;
            // Shown even for an empty value, so the trace never tells an empty password apart.
            out += text_codec::PASSWORD_MASK;
            run_shown = true;
            run_start = i + 1;
        }
    }
    // A value still open at the end runs on into the next text.
    if (in_value_ && run_shown)
        end_run(text.size());
    return out;
}
