#pragma once
// A fake xdg-email first on PATH: it records its arguments and ends with the exit
// code it is told to; on request it first waits until the test releases it.

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace diagnostics::tests {

class FakeXdgEmail {
public:
    enum class Ends { AtOnce, WhenReleased };

    explicit FakeXdgEmail(int exitCode = 0, Ends ends = Ends::AtOnce)
        : m_formerPath(qgetenv("PATH")) {
        const QString script = m_folder.filePath(QStringLiteral("xdg-email"));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The arguments appear whole, under their name, once they are all written.
        QByteArray text = "#!/bin/sh\n"
                          "here=$(dirname \"$0\")\n"
                          "printf '%s\\0' \"$@\" > \"$here/arguments.part\"\n"
                          "mv \"$here/arguments.part\" \"$here/arguments\"\n";
        if (ends == Ends::WhenReleased)
            text += "while [ ! -e \"$here/release\" ] && [ -d \"$here\" ]; do sleep 0.02; done\n";
        text += "exit " + QByteArray::number(exitCode) + "\n";
        file.write(text);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_folder.path()) + ':' + m_formerPath);
    }
    ~FakeXdgEmail() {
        release();
        qputenv("PATH", m_formerPath);
    }

    bool ran() const { return QFile::exists(m_folder.filePath(QStringLiteral("arguments"))); }
    QStringList arguments() const {
        QFile file(m_folder.filePath(QStringLiteral("arguments")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList list = QString::fromUtf8(file.readAll()).split(QChar(0));
        list.removeLast(); // after the last terminator
        return list;
    }
    // Lets a fake that waits end.
    void release() {
        QFile file(m_folder.filePath(QStringLiteral("release")));
        [[maybe_unused]] const bool created = file.open(QIODevice::WriteOnly);
    }

private:
    QTemporaryDir m_folder;
    QByteArray m_formerPath;
};

} // namespace diagnostics::tests
