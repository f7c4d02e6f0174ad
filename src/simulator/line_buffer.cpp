#include "line_buffer.h"

#include <algorithm>
#include <cstring>

char *LineBuffer::tail(qsizetype count)
{
    const auto capacity = qsizetype(storage_.size());
    if (capacity - end_ < count) {
        // The unread bytes to the front first; grown only when even that leaves too little room.
        const qsizetype unread = size();
        if (begin_ > 0 && unread > 0)
            std::memmove(storage_.data(), storage_.data() + begin_, size_t(unread));
        begin_ = 0;
        end_ = unread;
        if (capacity - end_ < count)
            storage_.resize(size_t(std::max(end_ + count, 2 * capacity)));
    }
    return storage_.data() + end_;
}

void LineBuffer::commit(qsizetype count)
{
    end_ = std::min(end_ + std::max<qsizetype>(count, 0), qsizetype(storage_.size()));
}

void LineBuffer::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    std::memcpy(tail(bytes.size()), bytes.data(), size_t(bytes.size()));
    commit(bytes.size());
}

QByteArrayView LineBuffer::unread() const
{
    return QByteArrayView(storage_.data() + begin_, size());
}

void LineBuffer::take(qsizetype count)
{
    begin_ += std::clamp<qsizetype>(count, 0, size());
    // Emptied: the next bytes start at the front again, with no move.
    if (begin_ == end_)
        begin_ = end_ = 0;
}

void LineBuffer::clear()
{
    begin_ = end_ = 0;
}
