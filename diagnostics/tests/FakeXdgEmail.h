#pragma once
// A fake xdg-email first on PATH: it records its arguments and ends with the exit
// code it is told to.

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace diagnostics::tests {

class FakeXdgEmail {
public:
    explicit FakeXdgEmail(int exitCode = 0) : m_formerPath(qgetenv("PATH")) {
        const QString script = m_folder.filePath(QStringLiteral("xdg-email"));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$(dirname \"$0\")/arguments\"\nexit " +
                   QByteArray::number(exitCode) + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_folder.path()) + ':' + m_formerPath);
    }
    ~FakeXdgEmail() { qputenv("PATH", m_formerPath); }

    bool ran() const { return QFile::exists(m_folder.filePath(QStringLiteral("arguments"))); }
    QStringList arguments() const {
        QFile file(m_folder.filePath(QStringLiteral("arguments")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList list = QString::fromUtf8(file.readAll()).split(QChar(0));
        list.removeLast(); // after the last terminator
        return list;
    }

private:
    QTemporaryDir m_folder;
    QByteArray m_formerPath;
};

} // namespace diagnostics::tests
