/*
 * Stores, reads and forgets account passwords in the desktop keyring through QtKeychain jobs, each
 * run to its end by runJob. runJob builds the job under service() and key(), lets the caller's
 * prepare step add its data, then spins a local event loop until the job's finished signal or a
 * timer ends it. write, read and remove each turn the resulting Outcome into their own answer.
 */
#include "corre/carddav/Keyring.h"

#include "outlook/Outlook.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace corre::keyring {

namespace {

// How long runJob waits for one keyring job, in milliseconds; its message shows this as whole
// seconds.
constexpr int kWaitMs = 30000;

struct Outcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

// Runs the job to its end (or for kWaitMs at most). The job deletes itself when it
// finishes, so one that outlasts the wait is left to finish on its own.
template <class Job, class Prepare> Outcome runJob(const CardDavAccount& account, Prepare prepare) {
    Outcome outcome;
    // Without an application object there is no event loop to deliver the job's finished signal,
    // so no job is created at all.
    if (!QCoreApplication::instance()) {
        outcome.error = QKeychain::OtherError;
        outcome.errorText = QStringLiteral("the program has no event loop for the keyring");
        return outcome;
    }
    auto* job = new Job(service());
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a plain file
    job->setKey(key(account));
    prepare(*job);
    QEventLoop loop;
    // result is shared with the slot, and the loop is the slot's context: once runJob returns and
    // the loop is destroyed, a job that finishes later reaches no slot.
    auto result = std::make_shared<Outcome>();
    QObject::connect(job, &QKeychain::Job::finished, &loop, [result, &loop](QKeychain::Job* j) {
        result->finished = true;
        result->error = j->error();
        result->errorText = j->errorString();
        if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(j))
            result->text = reading->textData();
        loop.quit();
    });
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    job->start();
    // A job that already finished inside start() has set the flag, so the loop is skipped.
    if (!result->finished)
        loop.exec();
    if (!result->finished) {
        result->error = QKeychain::OtherError;
        result->errorText = QStringLiteral("the keyring did not answer within %1 seconds")
                                .arg(kWaitMs / 1000);
    }
    return *result;
}

} // namespace

QString service() {
    return QStringLiteral("Twinsweep");
}

QString key(const CardDavAccount& account) {
    return account.user + QLatin1Char('@') + account.url;
}

QString write(const CardDavAccount& account, const QString& password) {
    const Outcome o = runJob<QKeychain::WritePasswordJob>(
        account, [&](QKeychain::WritePasswordJob& job) { job.setTextData(password); });
    if (o.error == QKeychain::NoError)
        return {};
    return o.errorText.isEmpty() ? QStringLiteral("the keyring refused it") : o.errorText;
}

QString read(const CardDavAccount& account) {
    const Outcome o = runJob<QKeychain::ReadPasswordJob>(account, [](auto&) {});
    // A password that is found but empty counts as missing, like EntryNotFound.
    if (o.error == QKeychain::NoError && !o.text.isEmpty())
        return o.text;
    if (o.error == QKeychain::EntryNotFound || o.error == QKeychain::NoError)
        throw outlook::Error(QStringLiteral("the desktop's keyring has no password for %1 at %2")
                                 .arg(account.user, account.url));
    throw outlook::Error(QStringLiteral("the password of %1 at %2 could not be read from the "
                                        "desktop's keyring: %3")
                             .arg(account.user, account.url, o.errorText));
}

void remove(const CardDavAccount& account) {
    // The outcome is dropped, so a failed delete and a missing entry are both ignored.
    runJob<QKeychain::DeletePasswordJob>(account, [](auto&) {});
}

} // namespace corre::keyring
