#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <vector>

// Bytes of one direction of the device's line: appended at the end, taken from the front by moving
// a read offset. Taking copies nothing and frees nothing; what is unread moves to the front only
// when the end has no room, and the storage grows only when the unread bytes themselves do not
// fit. So once the line has seen its largest burst, it allocates nothing more.
class LineBuffer
{
public:
    // Room for `count` more bytes at the end, to write into; commit() says how many were written.
    char *tail(qsizetype count);
    void commit(qsizetype count);
    void append(QByteArrayView bytes);

    // The bytes not yet taken; valid until the next tail(), append() or clear().
    QByteArrayView unread() const;
    qsizetype size() const { return end_ - begin_; }
    bool isEmpty() const { return begin_ == end_; }
    // Takes `count` bytes (at most what is unread) from the front.
    void take(qsizetype count);
    void clear();

private:
    std::vector<char> storage_;
    qsizetype begin_ = 0;
    qsizetype end_ = 0;
};
