/*
 * Turns the gaps between ticks of a repeating timer into a record of how long the event loop was
 * held up. tick() appends each gap's excess and its firing time to two parallel lists, and the
 * query methods work their figures out from those on demand. fromEnvironment() ties the probe to
 * the application's life, from the loop's first turn to the report at quit.
 */
#include "app/StallProbe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcStallProbe, "com.quillet.macos.stallProbe")

namespace quillet {

StallProbe::StallProbe(QObject *parent)
    : QObject(parent)
{
    // Coarse: the probe itself must cost next to nothing, and a few per cent
    // of a 10 ms tick is far below any stall worth seeing.
    m_timer.setTimerType(Qt::CoarseTimer);
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &StallProbe::tick);
}

void StallProbe::start()
{
    // The wall clock is read once, beside the restart of the elapsed clock. ticks() adds the two,
    // so a later change of system time cannot shift the recorded times.
    m_clock.start();
    m_startEpochMs = QDateTime::currentMSecsSinceEpoch();
    m_lastNs = 0;
    m_timer.start();
}

void StallProbe::stop()
{
    m_timer.stop();
}

void StallProbe::reset()
{
    m_latenessMs.clear();
    m_tickAtMs.clear();
    // The clock itself runs on, so later ticks keep their true times. Only the last-tick mark
    // moves up, or time from before the reset would count in the next delay.
    if (m_clock.isValid())
        m_lastNs = m_clock.nsecsElapsed();
}

void StallProbe::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    // A tick 35 ms after the last is 25 ms late; an early one comes out negative and is stored as
    // 0.
    const double lateMs = double(now - m_lastNs) / 1e6 - tickMs;
    m_lastNs = now;
    m_latenessMs.push_back(std::max(0.0, lateMs));
    m_tickAtMs.push_back(now / 1000000);
}

std::vector<std::pair<qint64, double>> StallProbe::ticks() const
{
    std::vector<std::pair<qint64, double>> all;
    all.reserve(m_latenessMs.size());
    for (size_t i = 0; i < m_latenessMs.size(); ++i)
        all.emplace_back(m_startEpochMs + m_tickAtMs[i], m_latenessMs[i]);
    return all;
}

double StallProbe::longestStallMs() const
{
    // A stall still under way counts too: the tick that would end it has not come.
    const double running = isRunning() && m_clock.isValid()
        ? std::max(0.0, double(m_clock.nsecsElapsed() - m_lastNs) / 1e6 - tickMs)
        : 0.0;
    const auto most = std::max_element(m_latenessMs.begin(), m_latenessMs.end());
    return std::max(running, most == m_latenessMs.end() ? 0.0 : *most);
}

double StallProbe::percentileMs(double percent) const
{
    if (m_latenessMs.empty())
        return 0;
    // Sorts a copy: the original order pairs each delay with its time in m_tickAtMs.
    std::vector<double> sorted = m_latenessMs;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: 99 % of 150 ticks is 148.5, so rank 149 and index 148. The clamp makes 0 % the
    // smallest delay.
    const double rank = std::ceil(percent / 100.0 * double(sorted.size()));
    const size_t index = size_t(std::clamp(rank, 1.0, double(sorted.size()))) - 1;
    return sorted[index];
}

QString StallProbe::summary() const
{
    return QStringLiteral("max_stall_ms=%1 p99_ms=%2 ticks=%3")
        .arg(std::lround(longestStallMs()))
        .arg(percentileMs(99), 0, 'f', 1)
        .arg(m_latenessMs.size());
}

StallProbe *StallProbe::fromEnvironment(QObject *parent)
{
    const QString setting = qEnvironmentVariable("QUILLET_STALL_PROBE");
    if (setting.isEmpty() || setting == QLatin1String("0"))
        return nullptr;
    auto *probe = new StallProbe(parent);
    // From the first turn of the event loop: what runs before it (loading the
    // window) is the start-up's time, measured as such, not a window standing still.
    QTimer::singleShot(0, probe, &StallProbe::start);
    const QString ticksFile = qEnvironmentVariable("QUILLET_STALL_PROBE_TICKS");
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, probe, [probe, setting, ticksFile] {
        // Stopped first, so the summary leaves out the unfinished wait since the last tick.
        probe->stop();
        if (!ticksFile.isEmpty()) {
            QFile file(ticksFile);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                QByteArray lines;
                for (const auto &[at, late] : probe->ticks())
                    lines += QByteArray::number(at) + ' ' + QByteArray::number(late, 'f', 2) + '\n';
                file.write(lines);
            }
        }
        const QString line = QStringLiteral("stall-probe: ") + probe->summary();
        qCInfo(lcStallProbe).noquote() << line;
        if (setting != QLatin1String("1")) {
            QFile file(setting);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append))
                file.write(line.toUtf8() + '\n');
        }
    });
    return probe;
}

} // namespace quillet
