// SPDX-License-Identifier: GPL-3.0-or-later
// The review page: boundaries moved by the keyboard and by dragging, removed, added, and chosen
// afresh from a typed number of tracks; the limits of a track's length and of the number of
// tracks; playing the selected boundary with its play mark; the question before the recording
// is thrown away.

#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QtTest>
#include <functional>

#include "res/string_table.h"
#include "tests/gui/page_driving.h"
#include "ui/qv_static.h"
#include "ui/track_overview.h"
#include "wizard/wiz_review_dlg.h"

namespace orlaquin {
namespace {

using test::Click;
using test::Key;
using test::Run;

constexpr std::uint64_t kSecond = 44100;
using Frames = std::vector<std::uint64_t>;

// A minute of audio: music with quiet stretches around 10, 25 and 40 seconds.
ReviewInput OneMinute(Frames boundaries = {10 * kSecond, 25 * kSecond, 40 * kSecond}) {
  ReviewInput input;
  input.frameCount = 60 * kSecond;
  for (int i = 0; i < 600; ++i) {
    const bool quiet = (i >= 95 && i < 105) || (i >= 245 && i < 255) || (i >= 395 && i < 405);
    input.overviewPeaks.push_back(static_cast<std::uint16_t>(quiet ? 40 : 8000 + (i % 7) * 2000));
  }
  input.boundaries = std::move(boundaries);
  return input;
}

// Plays nothing: records what it was asked and answers the frame the test sets.
class ScriptedPlayer final : public IRecordingPlayer {
 public:
  HRESULT Play(std::uint64_t firstFrame, std::uint64_t frameCount) override {
    plays.emplace_back(firstFrame, frameCount);
    return playResult;
  }
  void Stop() override { ++stops; }
  std::int64_t PlayingFrame() const override { return frame; }

  std::vector<std::pair<std::uint64_t, std::uint64_t>> plays;
  int stops = 0;
  std::int64_t frame = -1;
  HRESULT playResult = S_OK;
};

CTrackOverview* Overview(CWizReviewDlg& page) {
  return page.Control<CTrackOverview>(CWizReviewDlg::kOverview);
}
QString ErrorText(CWizReviewDlg& page) {
  return page.Control<CQvStatic>(CWizReviewDlg::kErrorText)->text();
}

// A point on the overview's envelope at `frame`.
QPoint At(CTrackOverview* overview, std::uint64_t frame) {
  return {overview->XOf(frame), overview->height() / 2};
}

// The regions of the paint events a widget gets.
class PaintRegions final : public QObject {
 public:
  explicit PaintRegions(QWidget* widget) { widget->installEventFilter(this); }
  std::vector<QRegion> regions;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      regions.push_back(static_cast<QPaintEvent*>(event)->region());
    }
    return false;
  }
};

}  // namespace

class ReviewPageTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { g_lastPageRect = QRect(); }

  // Tab selects, the arrows move (Shift: a second), a drag moves, Delete removes, a double
  // click adds; Next gives exactly the boundaries on the page.
  void editByKeyboardAndMouse() {
    CWizReviewDlg page;
    page.SetReview(OneMinute());
    Frames dragged;
    const PageOutcome outcome = Run(page, [&] {
      CTrackOverview* overview = Overview(page);
      QCOMPARE(QApplication::focusWidget(), overview);  // entered by Tab: the first boundary
      QCOMPARE(overview->Selected(), 0);
      Key(Qt::Key_Tab);
      QCOMPARE(overview->Selected(), 1);
      for (int i = 0; i < 3; ++i) Key(Qt::Key_Right);
      Key(Qt::Key_Left, Qt::ShiftModifier);
      QCOMPARE(overview->Boundaries()[1], 25 * kSecond + 3 * kSecond / 10 - kSecond);
      QCOMPARE(page.Control<CQvStatic>(CWizReviewDlg::kInfoText)->text(),
               QString("Boundary 2 of 3 at 0:24.3"));

      // The third boundary dragged from 40 s to about 45 s.
      const QPoint from = At(overview, 40 * kSecond);
      const QPoint to = At(overview, 45 * kSecond);
      QTest::mousePress(overview, Qt::LeftButton, {}, from);
      QTest::mouseMove(overview, from + QPoint(3, 0));
      QTest::mouseMove(overview, to);
      QTest::mouseRelease(overview, Qt::LeftButton, {}, to);
      QCOMPARE(overview->Selected(), 2);
      QCOMPARE(overview->Boundaries()[2], overview->FrameAt(to.x()));
      QVERIFY(overview->Boundaries()[2] > 44 * kSecond && overview->Boundaries()[2] < 46 * kSecond);

      // The first removed: clicked, then Delete.
      QTest::mouseClick(overview, Qt::LeftButton, {}, At(overview, 10 * kSecond));
      QCOMPARE(overview->Selected(), 0);
      Key(Qt::Key_Delete);
      QCOMPARE(overview->Boundaries().size(), 2u);
      QCOMPARE(overview->Selected(), -1);

      // One added by a double click at about 53 s.
      const QPoint add = At(overview, 53 * kSecond);
      QTest::mouseDClick(overview, Qt::LeftButton, {}, add);
      dragged = {25 * kSecond + 3 * kSecond / 10 - kSecond, overview->FrameAt(to.x()),
                 overview->FrameAt(add.x())};
      QCOMPARE(overview->Boundaries(), dragged);
      QCOMPARE(overview->Selected(), 2);
      QCOMPARE(page.Control<QLineEdit>(CWizReviewDlg::kTrackCountField)->text(), QString("4"));
      Key(Qt::Key_Return);  // Enter outside the number field accepts
    });
    QCOMPARE(outcome, PageOutcome::Ok);
    QCOMPARE(page.Boundaries(), dragged);
  }

  // No track is ever shorter than a second: moves stop a second from the neighbours and the
  // ends, a drag past a neighbour stops there too, and an add into a track shorter than two
  // seconds is refused. Positions given that break the rule are dropped.
  void tracksStayAtLeastASecondLong() {
    CWizReviewDlg page;
    page.SetReview(OneMinute(
        {10 * kSecond, 10 * kSecond + 1000, 25 * kSecond, 26 * kSecond, 59 * kSecond + 1}));
    Run(page, [&] {
      CTrackOverview* overview = Overview(page);
      QCOMPARE(overview->Boundaries(), (Frames{10 * kSecond, 25 * kSecond, 26 * kSecond}));
      overview->Select(0);
      for (int i = 0; i < 30; ++i) Key(Qt::Key_Left, Qt::ShiftModifier);
      QCOMPARE(overview->Boundaries()[0], kSecond);
      overview->Select(1);
      Key(Qt::Key_Right);
      QCOMPARE(overview->Boundaries()[1], 25 * kSecond);  // 26 s is next: no room
      QTest::mousePress(overview, Qt::LeftButton, {}, At(overview, 26 * kSecond));
      QTest::mouseMove(overview, At(overview, 27 * kSecond));
      QTest::mouseMove(overview, At(overview, 70 * kSecond));
      QTest::mouseRelease(overview, Qt::LeftButton, {}, At(overview, 70 * kSecond));
      QCOMPARE(overview->Boundaries()[2], 59 * kSecond);
      // The first and the last track are a second long: no room for another boundary.
      QVERIFY(!overview->AddBoundary(kSecond / 2));
      QVERIFY(!overview->AddBoundary(59 * kSecond + kSecond / 2));
      QCOMPARE(overview->Boundaries().size(), 3u);
      QVERIFY(overview->AddBoundary(24 * kSecond + kSecond / 2));  // a second before 25 s
      QCOMPARE(overview->Boundaries(), (Frames{kSecond, 24 * kSecond, 25 * kSecond, 59 * kSecond}));
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
  }

  // Forty tracks at most: with 39 boundaries neither the button nor a double click adds one.
  void noMoreThanFortyTracks() {
    Frames many;
    for (std::uint64_t i = 1; i <= 45; ++i) many.push_back(i * kSecond);
    ReviewInput input = OneMinute(many);
    CWizReviewDlg page;
    page.SetReview(input);
    Run(page, [&] {
      CTrackOverview* overview = Overview(page);
      QCOMPARE(overview->TrackCount(), 40);
      auto* add = page.Control<QAbstractButton>(CWizReviewDlg::kAddButton);
      QVERIFY(!add->isEnabled());
      QTest::mouseDClick(overview, Qt::LeftButton, {}, At(overview, 55 * kSecond));
      QCOMPARE(overview->TrackCount(), 40);
      overview->Select(0);
      Key(Qt::Key_Delete);
      QVERIFY(add->isEnabled());
      overview->SetCursor(55 * kSecond);
      Click(add);
      QCOMPARE(overview->TrackCount(), 40);
      QCOMPARE(overview->Boundaries().back(), 55 * kSecond);
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    QCOMPARE(page.Boundaries().size(), 39u);
  }

  // A number typed (Enter or the button) has the gap finder choose; its failure is shown with
  // its cause and changes nothing; a number outside 1 to 40 never reaches it.
  void typedTrackCountFindsTheGaps() {
    ReviewInput input = OneMinute();
    std::vector<int> asked;
    bool fail = false;
    input.findGaps = [&](int count, Frames* boundaries, QString* error) {
      asked.push_back(count);
      if (fail) {
        *error = "cannot read /tmp/side.wav: No such file or directory";
        return false;
      }
      *boundaries = {12 * kSecond, 31 * kSecond};
      if (count == 2) *boundaries = {33 * kSecond};
      return true;
    };
    CWizReviewDlg page;
    page.SetReview(input);
    const PageOutcome outcome = Run(page, [&] {
      CTrackOverview* overview = Overview(page);
      auto* field = page.Control<QLineEdit>(CWizReviewDlg::kTrackCountField);
      QCOMPARE(field->text(), QString("4"));
      Click(field);
      field->selectAll();
      QTest::keyClicks(field, "3");
      Key(Qt::Key_Return);
      QVERIFY(page.isVisible());  // Enter in the field does not accept the page
      QCOMPARE(asked, std::vector<int>{3});
      QCOMPARE(overview->Boundaries(), (Frames{12 * kSecond, 31 * kSecond}));

      fail = true;
      field->selectAll();
      QTest::keyClicks(field, "5");
      Click(page.Control<QAbstractButton>(CWizReviewDlg::kFindGapsButton));
      QCOMPARE(asked, (std::vector<int>{3, 5}));
      QCOMPARE(ErrorText(page), QString("The gaps could not be found: cannot read "
                                        "/tmp/side.wav: No such file or directory"));
      QVERIFY(page.Control<QWidget>(CWizReviewDlg::kErrorText)->isVisible());
      QCOMPARE(overview->Boundaries(), (Frames{12 * kSecond, 31 * kSecond}));

      field->setFocus();
      field->selectAll();
      QTest::keyClicks(field, "0");
      Key(Qt::Key_Return);
      QCOMPARE(asked.size(), 2u);
      QCOMPARE(ErrorText(page), LoadString(StringId::kTrackCountRange));

      fail = false;
      field->selectAll();
      QTest::keyClicks(field, "2");
      Key(Qt::Key_Return);
      QCOMPARE(ErrorText(page), QString());
      QCOMPARE(overview->Boundaries(), Frames{33 * kSecond});
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    QCOMPARE(outcome, PageOutcome::Next);
    QCOMPARE(page.Boundaries(), Frames{33 * kSecond});
  }

  // Space plays the selected boundary, 4 s before and 3 s after it (from the start when it lies
  // nearer); the mark follows the player; the button stops; the page stops at the stretch's end
  // and when it ends itself.
  void playsTheSelectedBoundary() {
    ScriptedPlayer player;
    ReviewInput input = OneMinute({2 * kSecond, 25 * kSecond, 40 * kSecond});
    input.player = &player;
    CWizReviewDlg page;
    page.SetReview(input);
    Run(page, [&] {
      CTrackOverview* overview = Overview(page);
      auto* play = page.Control<CQvButton>(CWizReviewDlg::kPlayButton);
      Key(Qt::Key_Tab);  // the second boundary, 25 s
      Key(Qt::Key_Space);
      QCOMPARE(player.plays.size(), 1u);
      QCOMPARE(player.plays[0], std::make_pair(21 * kSecond, 7 * kSecond));
      QVERIFY(play->IsChecked());
      QCOMPARE(play->text(), LoadString(StringId::kStopPlaying));
      player.frame = 23 * kSecond;
      QTRY_COMPARE(overview->PlayMark(), std::int64_t(23 * kSecond));
      player.frame = 25 * kSecond + 4410;
      QTRY_COMPARE(overview->PlayMark(), std::int64_t(25 * kSecond + 4410));
      Click(play);  // stops
      QCOMPARE(player.stops, 1);
      QCOMPARE(overview->PlayMark(), std::int64_t(-1));
      QVERIFY(!play->IsChecked());

      overview->Select(0);  // 2 s: the stretch starts at the recording's start
      Click(play);
      QCOMPARE(player.plays.back(), std::make_pair(std::uint64_t{0}, 5 * kSecond));
      player.frame = kSecond;
      QTRY_COMPARE(overview->PlayMark(), std::int64_t(kSecond));
      player.frame = -1;  // played out
      QTRY_VERIFY(!page.IsPlaying());
      QCOMPARE(overview->PlayMark(), std::int64_t(-1));
      QCOMPARE(play->text(), QString("play"));

      Click(play);
      QVERIFY(page.IsPlaying());
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    QCOMPARE(player.plays.size(), 3u);
    QVERIFY(!page.IsPlaying());
    QCOMPARE(player.stops, 3);  // the button, the end of the stretch, the end of the page
  }

  // A player that cannot play says so with the code it gave; without a player, no button.
  void playFailureIsShown() {
    ScriptedPlayer player;
    player.playResult = E_FAIL;
    ReviewInput input = OneMinute();
    input.player = &player;
    CWizReviewDlg page;
    page.SetReview(input);
    Run(page, [&] {
      Key(Qt::Key_Space);
      QVERIFY(!page.IsPlaying());
      QCOMPARE(ErrorText(page), QString("The recording cannot be played (error 0x80004005)."));
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    page.SetReview(OneMinute());
    Run(page, [&] {
      QVERIFY(!page.Control<QWidget>(CWizReviewDlg::kPlayButton)->isEnabled());
      QVERIFY(!page.Control<QWidget>(CWizReviewDlg::kFindGapsButton)->isEnabled());
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
  }

  // Back and close ask first, with No as the default: Enter keeps the page (and the edits), also
  // after the letter of Yes typed alone; Yes leaves it.
  void leavingAsksWithNoAsTheDefault_data() {
    QTest::addColumn<int>("leave");
    QTest::addColumn<int>("question");
    QTest::addColumn<int>("outcome");
    QTest::newRow("back") << int(test::Leave::Back) << StringId::kDiscardRecording
                          << int(PageOutcome::Back);
    QTest::newRow("Escape") << int(test::Leave::Escape) << StringId::kQuitRecording
                            << int(PageOutcome::Close);
    QTest::newRow("Alt+F4") << int(test::Leave::WindowClose) << StringId::kQuitRecording
                            << int(PageOutcome::Close);
  }
  void leavingAsksWithNoAsTheDefault() {
    QFETCH(int, leave);
    QFETCH(int, question);
    QFETCH(int, outcome);
    CWizReviewDlg page;
    page.SetReview(OneMinute());
    int asked = 0;
    const auto answer = [&](Qt::Key key, bool yes) {
      test::WhenBoxIsUp([&, key, yes](QMessageBox* box) {
        ++asked;
        QCOMPARE(box->text(), LoadString(question));
        QCOMPARE(box->parentWidget(), &page);
        QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
        if (yes) {
          Click(box->button(QMessageBox::Yes));
        } else {
          test::LetterLeavesBoxUp(box, Qt::Key_Y);
          test::KeyOnBox(box, key);
        }
      });
    };
    const PageOutcome ended = Run(page, [&] {
      Key(Qt::Key_Delete);  // the first boundary, selected on entry
      answer(Qt::Key_Return, false);
      test::LeavePage(page, test::Leave(leave));
      QTRY_COMPARE(asked, 1);
      QVERIFY(page.isVisible());
      QCOMPARE(Overview(page)->Boundaries(), (Frames{25 * kSecond, 40 * kSecond}));
      answer(Qt::Key_Return, true);
      test::LeavePage(page, test::Leave(leave));
    });
    QCOMPARE(int(ended), outcome);
    QCOMPARE(asked, 2);
  }

  // The play mark repaints only the strips it leaves and enters, and leaves nothing behind: the
  // overview shows exactly what it showed before the mark came.
  void playMarkRepaintsOnlyItsStrips() {
    const ReviewInput input = OneMinute();
    CTrackOverview overview;
    overview.resize(479, 110);
    overview.SetRecording(input.overviewPeaks, input.frameCount);
    overview.SetBoundaries(input.boundaries);
    PaintRegions painted(&overview);
    overview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overview));
    QTRY_VERIFY(!painted.regions.empty());
    const auto onScreen = [&] { return overview.screen()->grabWindow(overview.winId()).toImage(); };
    const QImage unmarked = onScreen();
    QVERIFY(!unmarked.isNull());
    const auto moveMark = [&](std::int64_t frame, std::vector<std::uint64_t> strips) {
      painted.regions.clear();
      overview.SetPlayMark(frame);
      QTRY_VERIFY(!painted.regions.empty());
      for (const QRegion& region : painted.regions) {
        for (const QRect& rect : region)
          QVERIFY2(rect.width() <= 6, qPrintable(QString::number(rect.width())));
      }
      for (const std::uint64_t at : strips) {
        const QPoint mark(overview.XOf(at), overview.height() / 2);
        QVERIFY(std::any_of(painted.regions.begin(), painted.regions.end(),
                            [&](const QRegion& region) { return region.contains(mark); }));
      }
    };
    moveMark(20 * kSecond, {20 * kSecond});
    if (QTest::currentTestFailed()) return;
    moveMark(33 * kSecond, {20 * kSecond, 33 * kSecond});
    if (QTest::currentTestFailed()) return;
    // Marked: only the columns at 33 s differ from the unmarked overview.
    const QImage marked = onScreen();
    QCOMPARE(marked.size(), unmarked.size());
    const int markX = overview.XOf(33 * kSecond);
    int differing = 0;
    for (int y = 0; y < marked.height(); ++y) {
      for (int x = 0; x < marked.width(); ++x) {
        if (marked.pixel(x, y) == unmarked.pixel(x, y)) continue;
        ++differing;
        QVERIFY2(std::abs(x - markX) <= 1, qPrintable(QString("%1,%2").arg(x).arg(y)));
      }
    }
    QVERIFY(differing > 0);
    moveMark(-1, {33 * kSecond});
    if (QTest::currentTestFailed()) return;
    QCOMPARE(onScreen(), unmarked);
  }

  // The overview draws from a picture it keeps: after every change it draws what an overview
  // that never drew before draws with the same data.
  void overviewDrawsEveryChange() {
    using Change = std::function<void(CTrackOverview&)>;
    const ReviewInput input = OneMinute();
    const std::vector<std::pair<const char*, Change>> changes = {
        {"recording",
         [&](CTrackOverview& o) { o.SetRecording(input.overviewPeaks, input.frameCount); }},
        {"boundaries", [&](CTrackOverview& o) { o.SetBoundaries(input.boundaries); }},
        {"selection", [](CTrackOverview& o) { o.Select(1); }},
        {"move", [](CTrackOverview& o) { o.MoveSelected(3 * kSecond); }},
        {"cursor", [](CTrackOverview& o) { o.SetCursor(50 * kSecond); }},
        {"add", [](CTrackOverview& o) { o.AddBoundary(52 * kSecond); }},
        {"play mark", [](CTrackOverview& o) { o.SetPlayMark(33 * kSecond); }},
        {"remove", [](CTrackOverview& o) { o.RemoveSelected(); }},
        {"size", [](CTrackOverview& o) { o.resize(400, 120); }},
        {"play mark gone", [](CTrackOverview& o) { o.SetPlayMark(-1); }},
    };
    CTrackOverview drawn;
    drawn.resize(479, 110);
    for (std::size_t i = 0; i < changes.size(); ++i) {
      drawn.grab();  // drawn as it stands before the change
      changes[i].second(drawn);
      CTrackOverview fresh;
      fresh.resize(479, 110);
      for (std::size_t j = 0; j <= i; ++j) changes[j].second(fresh);
      QVERIFY2(drawn.grab().toImage() == fresh.grab().toImage(), changes[i].first);
    }
  }

  void timeTexts() {
    QCOMPARE(CTrackOverview::LengthText(245 * kSecond + kSecond / 3), QString("4:05"));
    QCOMPARE(CTrackOverview::LengthText(59 * kSecond + 2 * kSecond / 3), QString("1:00"));
    QCOMPARE(CTrackOverview::PositionText(221 * kSecond + 2 * kSecond / 10), QString("3:41.2"));
    QCOMPARE(CTrackOverview::PositionText(3600 * kSecond), QString("60:00.0"));
  }
};

}  // namespace orlaquin

QTEST_MAIN(orlaquin::ReviewPageTest)
#include "review_page_test.moc"
