#pragma once
// A file (or, for a name ending in "/", a folder) created under raw bytes that need not be valid
// UTF-8, as a Latin-1 rip names its files, and removed by the same bytes with the object: a
// scratch folder's own removal goes by text and could not reach it.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvtest {

class RawNamedFile {
public:
    RawNamedFile(const QString &folder, const QByteArray &rawName, const QByteArray &content = {})
        : FPath(QFile::encodeName(folder) + '/' + rawName)
    {
        if (rawName.endsWith('/')) {
            EXPECT_EQ(::mkdir(FPath.constData(), 0700), 0);
            return;
        }
        const int fd = ::open(FPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        if (fd < 0)
            return;
        EXPECT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
    }
    ~RawNamedFile()
    {
        if (FPath.endsWith('/'))
            ::rmdir(FPath.constData());
        else
            ::unlink(FPath.constData());
    }
    RawNamedFile(const RawNamedFile &) = delete;
    RawNamedFile &operator=(const RawNamedFile &) = delete;

private:
    QByteArray FPath;
};

} // namespace qvtest
