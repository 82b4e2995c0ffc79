/*
 * Drives AudioPlayerModel without sound and checks the state it publishes: time, duration,
 * readiness, playing, rate and error message. The model gets its engines from a factory that hands
 * out FakePlayback objects; a test then plays the engine's part by emitting its signals and
 * setting its position, and reads back the calls the model made. Positions reach the model only
 * while the event loop runs, so those checks wait, while the others look at once. One test uses
 * the real SoundServerPlayback with a slow opener, to measure how long teardown holds up the
 * calling thread.
 */
#include "content/AudioPlayerModel.h"
#include "FakePlayback.h"
#include "content/SoundServerPlayback.h"
#include "../support/StallWatch.h"

#include "platform/AudioOutput.h"
#include "platform/MediaModule.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <thread>
#include <limits>

using namespace quillet;
using quillet::test::FakePlayback;

namespace {
// Serves both as an engine's unknown length and as a seek target that is no number.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
}

// The fakes belong to the model, which may delete them at any time, so the test holds only guarded
// pointers that turn null on deletion.
class TestAudioPlayerModel : public QObject
{
    Q_OBJECT

    // Each load gets a fresh fake; `engines` keeps a guarded pointer to each.
    QList<QPointer<FakePlayback>> engines;

    // The factory writes to this object's list, so the newest engine is engines.last() and the
    // list's size tells how often the model asked for one. It captures `this`, and the model must
    // not outlive the test object.
    std::unique_ptr<AudioPlayerModel> makeModel()
    {
        engines.clear();
        auto model = std::make_unique<AudioPlayerModel>([this]() {
            auto engine = std::make_unique<FakePlayback>();
            engines.append(engine.get());
            return engine;
        });
        // A short interval lets the waiting checks see a new engine position soon.
        model->setPositionInterval(5);
        return model;
    }

    // A model with a ready player of `duration` seconds at `position`.
    std::unique_ptr<AudioPlayerModel> readyModel(double duration, double position = 0)
    {
        // Goes through load and ready as a real engine would, then sets engine and model to the
        // same position, so that the next position update does not pull the model back to 0. None
        // of this adds a call to callNames(), so tests can compare the whole list from here on.
        auto model = makeModel();
        model->load(QStringLiteral("http://127.0.0.1:1/a.m4a"), duration);
        Q_EMIT engines.last()->ready(duration);
        engines.last()->positionValue = position;
        model->setCurrentTime(position);
        return model;
    }

private Q_SLOTS:
    // The engine's thread can be deep in opening a remote file when the user
    // leaves; letting the player go does not wait for it on this thread.
    void teardownDoesNotWaitForTheEngineThread()
    {
        // Turns null once the engine is really gone, which may be well after teardown() returns.
        QPointer<SoundServerPlayback> engine;
        AudioPlayerModel model([&engine]() -> std::unique_ptr<AudioPlayback> {
            auto made = std::make_unique<SoundServerPlayback>(
                [](const QString &, const std::atomic<bool> *, QString *error) {
                    // The opener sleeps without looking at its cancel flag, so teardown cannot cut
                    // it short. A teardown that waited for the engine's thread would show as a
                    // stall of up to 500 ms.
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    *error = QStringLiteral("gone");
                    return std::unique_ptr<platform::AudioDecoder>();
                },
                [] { return std::unique_ptr<platform::AudioOutput>(); });
            engine = made.get();
            return made;
        });
        model.load(QStringLiteral("http://127.0.0.1:1/a.m4a"), 60);
        QVERIFY(engine);
        bool ended = false;
        // The measurement covers both the teardown and the later deletion, because waiting for the
        // thread in the engine's destructor would block this thread just the same.
        const double stall = test::longestStallWhile([&] {
            model.teardown();
            ended = QTest::qWaitFor([&] { return engine.isNull(); }, 10000);
        });
        QVERIFY(ended);
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
    }

    // The engine's own length replaces the one given to load only when it is a usable number: 61.5
    // wins over 60, while NaN and 0 leave 60 in place.
    void loadPublishesDurationAndReadiness_data()
    {
        QTest::addColumn<double>("itemDuration");
        QTest::addColumn<double>("expected");
        QTest::newRow("own length wins") << 61.5 << 61.5;
        QTest::newRow("indefinite keeps given") << notANumber << 60.0;
        QTest::newRow("zero keeps given") << 0.0 << 60.0;
    }
    void loadPublishesDurationAndReadiness()
    {
        QFETCH(double, itemDuration);
        QFETCH(double, expected);
        auto model = makeModel();
        // The query has to reach the engine unchanged, which the comparison with openedUrl shows.
        model->load(QStringLiteral("https://example.com/audio.m4a?sig=1"), 60);
        QVERIFY(model->hasPlayer());
        QCOMPARE(engines.last()->openedUrl, QUrl(QStringLiteral("https://example.com/audio.m4a?sig=1")));
        QCOMPARE(model->duration(), 60.0);
        QVERIFY(!model->isReady());
        Q_EMIT engines.last()->ready(itemDuration);
        QVERIFY(model->isReady());
        QCOMPARE(model->duration(), expected);
    }

    // The address is checked before anything is given up: an empty, a malformed and a wrongly
    // escaped one each set the error and leave the duration, the playing state and the engine as
    // they were.
    void invalidAddressLeavesTheCurrentPlayerPlaying()
    {
        auto model = readyModel(30);
        model->togglePlay();
        for (const QString &bad : {QString(), QStringLiteral("not a url"), QStringLiteral("http://exa mple.com/%zz")}) {
            model->load(bad, 10);
            QCOMPARE(model->loadError(), QStringLiteral("Invalid audio URL."));
            QVERIFY(model->isPlaying());
            QCOMPARE(model->duration(), 30.0);
            // A second entry would mean that the factory was asked for an engine for the bad
            // address.
            QCOMPARE(engines.size(), 1);
            QVERIFY(engines.first()->playing);
        }
    }

    void failuresSetTheErrorAndKeepThePlayer()
    {
        auto model = makeModel();
        model->load(QStringLiteral("file:///nowhere.m4a"), 5);
        Q_EMIT engines.last()->failed(QStringLiteral("No such file."));
        QCOMPARE(model->loadError(), QStringLiteral("No such file."));
        QVERIFY(!model->isReady());
        QVERIFY(model->hasPlayer());
        // A failure without text gets the model's general message, so the user never faces an
        // empty error.
        Q_EMIT engines.last()->failed(QString());
        QCOMPARE(model->loadError(), QStringLiteral("Couldn't load audio."));

        // A failure mid-play stops the playing: the button offers Play again.
        // A rate that cannot be had is told, and the audio plays on.
        Q_EMIT engines.last()->ready(5);
        // The earlier failure does not lock the player: after a ready signal it can be played
        // again.
        model->togglePlay();
        QVERIFY(model->isPlaying());
        // The numbers are the refused rate and the rate that plays on. They are equal here, so
        // only the message changes.
        Q_EMIT engines.last()->rateFailed(QStringLiteral("No faster."), 1.0, 1.0);
        QCOMPARE(model->loadError(), QStringLiteral("No faster."));
        QVERIFY(model->isPlaying());
        Q_EMIT engines.last()->failed(QStringLiteral("The stream broke off."));
        QCOMPARE(model->loadError(), QStringLiteral("The stream broke off."));
        QVERIFY(!model->isPlaying());

        // A factory may return null. The load then fails with the general message and leaves no
        // player behind.
        AudioPlayerModel noEngine([] { return std::unique_ptr<AudioPlayback>(); });
        noEngine.load(QStringLiteral("file:///a.m4a"), 5);
        QCOMPARE(noEngine.loadError(), QStringLiteral("Couldn't load audio."));
        QVERIFY(!noEngine.hasPlayer());
    }

    // A new load takes over the duration at once but keeps the readiness and the time of the old
    // one: 12 s stays on show while the length goes from 30 to 20. Playing stops.
    void secondLoadReplacesThePlayerAndKeepsOldState()
    {
        auto model = readyModel(30, 12);
        model->togglePlay();
        QPointer<FakePlayback> first = engines.last();
        model->load(QStringLiteral("http://127.0.0.1:1/b.m4a"), 20);
        QVERIFY(!model->isPlaying());
        // Reads the old engine right after the load, so it must be paused by then but not yet
        // deleted. Its deletion comes later, from the event loop, hence the wait below.
        QVERIFY(!first->playing);
        QTRY_VERIFY(first.isNull());
        QVERIFY(model->isReady());
        QCOMPARE(model->currentTime(), 12.0);
        QCOMPARE(model->duration(), 20.0);
    }

    // Play restarts when the time is within a quarter second of the end or beyond it: at 29.8 of
    // 30 only 0.2 s is left. A length of 0 means unknown, so 5 s into such audio is not taken for
    // past the end.
    void togglePlayRestartsOnlyNearTheEnd_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("current");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("middle") << 30.0 << 10.0 << false;
        QTest::newRow("last quarter second") << 30.0 << 29.8 << true;
        QTest::newRow("past the end") << 30.0 << 31.0 << true;
        QTest::newRow("unknown length") << 0.0 << 5.0 << false;
    }
    void togglePlayRestartsOnlyNearTheEnd()
    {
        QFETCH(double, duration);
        QFETCH(double, current);
        QFETCH(bool, restarts);
        auto model = makeModel();
        // No ready signal is sent, so this also shows that play works on an engine that is still
        // loading.
        model->load(QStringLiteral("http://127.0.0.1:1/a.m4a"), duration);
        model->setCurrentTime(current);
        // Setting the rate makes no engine call of its own; the rate travels with play, whose
        // value is checked below.
        model->setPlaybackRate(1.5);
        model->togglePlay();
        QVERIFY(model->isPlaying());
        const QStringList expected = restarts ? QStringList {QStringLiteral("seek"), QStringLiteral("play")}
                                              : QStringList {QStringLiteral("play")};
        QCOMPARE(engines.last()->callNames(), expected);
        QCOMPARE(engines.last()->calls.last().value, 1.5);
        QCOMPARE(model->currentTime(), restarts ? 0.0 : current);
        model->togglePlay();
        QVERIFY(!model->isPlaying());
        QVERIFY(!engines.last()->playing);
    }

    // Targets are held to 0 up to the duration of 30, and NaN becomes 0 before it can reach the
    // engine.
    void seekClampsAndAlwaysLeavesAudioPlaying_data()
    {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("landed");
        QTest::newRow("inside") << 12.5 << 12.5;
        QTest::newRow("beyond the end") << 99.0 << 30.0;
        QTest::newRow("negative") << -3.0 << 0.0;
        QTest::newRow("not a number") << notANumber << 0.0;
    }
    void seekClampsAndAlwaysLeavesAudioPlaying()
    {
        QFETCH(double, target);
        QFETCH(double, landed);
        auto model = readyModel(30, 5);
        model->togglePlay();
        model->seek(target);
        QCOMPARE(model->currentTime(), landed);
        QVERIFY(model->isPlaying());
        // Audio that already plays gets the seek alone, with no second play. This holds for a seek
        // to the very end too, which does not restart while playing.
        QCOMPARE(engines.last()->callNames(), (QStringList {QStringLiteral("play"), QStringLiteral("seek")}));
        QCOMPARE(engines.last()->calls.last().value, landed);
    }

    void seekWhilePausedStartsAtTheChosenRate()
    {
        auto model = readyModel(30);
        model->setPlaybackRate(1.25);
        model->seek(10);
        // A seek while paused also starts the audio, and the seek comes first so that nothing is
        // heard from the old place.
        QCOMPARE(engines.last()->callNames(), (QStringList {QStringLiteral("seek"), QStringLiteral("play")}));
        QCOMPARE(engines.last()->calls.last().value, 1.25);
        QVERIFY(model->isPlaying());
        QCOMPARE(model->currentTime(), 10.0);
    }

    void seekNearTheEndWhilePausedRestarts()
    {
        auto model = readyModel(30);
        // Only 0.1 s is left at 29.9, so the play that follows the seek falls under the restart
        // rule of togglePlay and adds a seek to 0.
        model->seek(29.9);
        // The seek lands there, then play starts again from the beginning.
        QCOMPARE(engines.last()->callNames(),
            (QStringList {QStringLiteral("seek"), QStringLiteral("seek"), QStringLiteral("play")}));
        // calls[0] is the open, which callNames() leaves out, so index 1 is the first seek.
        QCOMPARE(engines.last()->calls[1].value, 29.9);
        QCOMPARE(model->currentTime(), 0.0);
    }

    void positionUpdatesFollowTheEngineUnlessScrubbing()
    {
        auto model = readyModel(30);
        model->togglePlay();
        // The fake reports NaN as its length until told otherwise.
        engines.last()->durationValue = 30;
        engines.last()->positionValue = 7;
        QTRY_COMPARE(model->currentTime(), 7.0);

        // While the user scrubs, the engine's position must neither move the time nor count as
        // reaching the end, although 29.9 of 30 would otherwise stop the playing.
        model->setScrubbing(true);
        model->setCurrentTime(20);
        engines.last()->positionValue = 29.9;
        // Lets position updates go by, so that the unchanged time below means they were ignored
        // and not that none came.
        QTest::qWait(30);
        QCOMPARE(model->currentTime(), 20.0);
        QVERIFY(model->isPlaying());

        model->setScrubbing(false);
        // With scrubbing over, the same 29.9 is taken up and counts as the end: playing stops and
        // the time stays there instead of going back to 0.
        QTRY_VERIFY(!model->isPlaying());
        QCOMPARE(model->currentTime(), 29.9);
    }

    void rateButtonsApplyAtOnceOnlyWhilePlaying()
    {
        auto model = readyModel(30);
        // Stopped audio only remembers the choice. Passing it to the engine now would be a call
        // without effect on anything heard; play hands it over later.
        model->selectRate(2.0);
        QVERIFY(engines.last()->callNames().isEmpty());
        model->togglePlay();
        QCOMPARE(engines.last()->calls.last().value, 2.0);
        model->selectRate(0.75);
        QCOMPARE(engines.last()->calls.last().name, QStringLiteral("rate"));
        QCOMPARE(engines.last()->calls.last().value, 0.75);
        QCOMPARE(model->playbackRate(), 0.75);
        // The chosen rate belongs to the model and not to an engine, so it outlives both the
        // teardown and the next load.
        model->teardown();
        model->load(QStringLiteral("http://127.0.0.1:1/a.m4a"), 5);
        QCOMPARE(model->playbackRate(), 0.75);
    }

    // A speed the engine refuses: the chip of the speed that plays stays
    // chosen, and the message stays until a later change of speed works.
    void aRefusedRateLeavesThePlayingRateChosen_data()
    {
        // Covers both ways a rate reaches the engine, by a change while playing and along with
        // play, each followed by a rate that still has to be confirmed or one that already plays.
        QTest::addColumn<bool>("playingWhenChosen");
        QTest::addColumn<double>("nextRate");
        // Whether the engine has to report the next rate, or it plays already.
        QTest::addColumn<bool>("nextReported");
        QTest::newRow("playing, then another speed") << true << 1.25 << true;
        QTest::newRow("playing, then the speed that plays") << true << 1.0 << false;
        QTest::newRow("refused at play, then another speed") << false << 2.0 << true;
        QTest::newRow("refused at play, then the speed that plays") << false << 1.0 << false;
    }
    void aRefusedRateLeavesThePlayingRateChosen()
    {
        QFETCH(bool, playingWhenChosen);
        QFETCH(double, nextRate);
        QFETCH(bool, nextReported);
        auto model = readyModel(30);
        if (playingWhenChosen) {
            model->togglePlay();
            model->selectRate(1.5);
        } else {
            model->selectRate(1.5);
            model->togglePlay();
        }
        // The model shows the new rate at once, before the engine has answered.
        QCOMPARE(model->playbackRate(), 1.5);
        // The engine refused 1.5 and goes on at 1.0, so the model falls back to 1.0 and keeps
        // playing.
        Q_EMIT engines.last()->rateFailed(QStringLiteral("No faster."), 1.5, 1.0);
        QCOMPARE(model->playbackRate(), 1.0);
        QCOMPARE(model->loadError(), QStringLiteral("No faster."));
        QVERIFY(model->isPlaying());

        model->selectRate(nextRate);
        QCOMPARE(model->playbackRate(), nextRate);
        if (nextReported) {
            // Not yet: the engine may refuse this one too.
            QCOMPARE(model->loadError(), QStringLiteral("No faster."));
            // Only this confirmation clears the message. When the user picks the rate that already
            // plays, no report is needed and the message goes at once.
            Q_EMIT engines.last()->rateApplied(nextRate);
        }
        QCOMPARE(model->loadError(), QString());
        QCOMPARE(model->playbackRate(), nextRate);
    }

    // The refusal of a speed the user has already left behind moves no chip,
    // and a speed that works does not take a load failure's message away.
    void rateReportsKeepToTheirOwnBusiness()
    {
        auto model = readyModel(30);
        model->togglePlay();
        model->selectRate(1.5);
        model->selectRate(2.0);
        // The refused 1.5 is no longer the chosen rate, so the fallback to 1.0 is dropped and 2.0
        // stays.
        Q_EMIT engines.last()->rateFailed(QStringLiteral("No faster."), 1.5, 1.0);
        QCOMPARE(model->playbackRate(), 2.0);
        Q_EMIT engines.last()->rateApplied(2.0);
        QCOMPARE(model->loadError(), QString());

        // The failure stopped the playing, so the toggle below starts it again and the new rate
        // goes to the engine. Its confirmation may clear a message about a rate but not this one.
        Q_EMIT engines.last()->failed(QStringLiteral("The stream broke off."));
        model->togglePlay();
        model->selectRate(1.25);
        Q_EMIT engines.last()->rateApplied(1.25);
        QCOMPARE(model->loadError(), QStringLiteral("The stream broke off."));
    }

    // Audio shorter than its container says: once it has played out the
    // button offers Play, and Play starts again from the beginning.
    void audioThatEndsEarlyOffersPlayFromTheStart()
    {
        auto model = readyModel(30);
        engines.last()->durationValue = 30;
        model->selectRate(1.25);
        model->togglePlay();
        // At 21.5 of 30 the quarter-second rule does not apply, so only the engine's ended signal
        // can tell the model that the audio is over.
        engines.last()->positionValue = 21.5;
        QTRY_COMPARE(model->currentTime(), 21.5);
        QVERIFY(model->isPlaying());
        // The fake does not stop by itself, so the test puts it in the state of an engine that has
        // run out.
        engines.last()->playing = false;
        Q_EMIT engines.last()->ended();
        QVERIFY(!model->isPlaying());
        QCOMPARE(model->currentTime(), 21.5);

        // Drops the earlier calls, the open included, so first() and last() below are the seek and
        // the play of the restart.
        engines.last()->calls.clear();
        model->togglePlay();
        QVERIFY(model->isPlaying());
        // The model remembers the end: play first seeks to 0, although the time on show is far
        // from the duration, and then starts at the chosen 1.25.
        QCOMPARE(engines.last()->callNames(), (QStringList {QStringLiteral("seek"), QStringLiteral("play")}));
        QCOMPARE(engines.last()->calls.first().value, 0.0);
        QCOMPARE(engines.last()->calls.last().value, 1.25);
        QCOMPARE(model->currentTime(), 0.0);

        // Once it started again, a pause and a play go on from where it stood.
        engines.last()->positionValue = 4;
        QTRY_COMPARE(model->currentTime(), 4.0);
        // The restart has used up the remembered end. If it lingered, this pause and play would
        // jump back to 0 instead of going on from 4 s.
        model->togglePlay();
        engines.last()->calls.clear();
        model->togglePlay();
        QCOMPARE(engines.last()->callNames(), QStringList {QStringLiteral("play")});

        // A seek after the end plays from the place sought.
        Q_EMIT engines.last()->ended();
        engines.last()->calls.clear();
        // Seeking also forgets the end, so the play that follows comes without a further seek to
        // 0.
        model->seek(12);
        QCOMPARE(engines.last()->callNames(), (QStringList {QStringLiteral("seek"), QStringLiteral("play")}));
        QCOMPARE(model->currentTime(), 12.0);
    }

    // Skips move by 15 s and adjustments by 5 s, held to 0 and the duration: 40 back gives 25, 50
    // forward would be 65 and stops at 60, and 3 down would be -2 and stops at 0. Without a known
    // length the upper limit is 0, so nothing moves forward.
    void skipsAndAdjustmentsStayInRangeWithoutChangingPlayback_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("action");
        QTest::addColumn<double>("landed");
        QTest::newRow("back near start") << 60.0 << 10.0 << "back" << 0.0;
        QTest::newRow("back") << 60.0 << 40.0 << "back" << 25.0;
        QTest::newRow("forward near end") << 60.0 << 50.0 << "forward" << 60.0;
        QTest::newRow("increment") << 60.0 << 10.0 << "up" << 15.0;
        QTest::newRow("decrement near start") << 60.0 << 3.0 << "down" << 0.0;
        QTest::newRow("increment, no length") << 0.0 << 0.0 << "up" << 0.0;
    }
    void skipsAndAdjustmentsStayInRangeWithoutChangingPlayback()
    {
        QFETCH(double, duration);
        QFETCH(double, start);
        QFETCH(QString, action);
        QFETCH(double, landed);
        auto model = makeModel();
        model->load(QStringLiteral("http://127.0.0.1:1/a.m4a"), duration);
        model->setCurrentTime(start);
        if (action == QLatin1String("back"))
            model->skipBackward();
        else if (action == QLatin1String("forward"))
            model->skipForward();
        else
            model->adjust(action == QLatin1String("up") ? 1 : -1);
        QCOMPARE(model->currentTime(), landed);
        // Unlike seek(), these leave paused audio paused: one seek goes to the engine and no play,
        // even where the time does not change.
        QCOMPARE(engines.last()->callNames(), QStringList {QStringLiteral("seek")});
        QVERIFY(!model->isPlaying());
    }

    void scrubFollowsThePointerAndSeeksOnRelease()
    {
        auto model = readyModel(40);
        // The first value is a fraction of the duration, so 0.25 of 40 s is 10 s. While the
        // pointer is held, only the time on show moves and the engine hears nothing.
        model->scrub(0.25, true);
        QVERIFY(model->isScrubbing());
        QCOMPARE(model->currentTime(), 10.0);
        QVERIFY(engines.last()->callNames().isEmpty());
        // The release sends the one seek. A pointer beyond the right end counts as 1, so 1.5 lands
        // on 40 and not 60, and the audio stays paused.
        model->scrub(1.5, false);
        QVERIFY(!model->isScrubbing());
        QCOMPARE(model->currentTime(), 40.0);
        QCOMPARE(engines.last()->callNames(), QStringList {QStringLiteral("seek")});
        QVERIFY(!model->isPlaying());
    }

    // Before any load, play and seek are ignored, and a scrub can still be ended, so the model
    // does not get stuck in scrubbing. Teardown has to bear being called with no player, and twice
    // in a row.
    void withoutAPlayerNothingMoves()
    {
        auto model = makeModel();
        model->togglePlay();
        model->seek(5);
        QVERIFY(!model->isPlaying());
        QCOMPARE(model->currentTime(), 0.0);
        model->setScrubbing(true);
        model->endScrub();
        QVERIFY(!model->isScrubbing());
        model->teardown();
        model->teardown();
        QVERIFY(!model->isPlaying());
    }
};

// Runs without a display but with an event loop, which the position updates and the later deletion
// of engines depend on.
QTEST_GUILESS_MAIN(TestAudioPlayerModel)
#include "tst_audioplayermodel.moc"
