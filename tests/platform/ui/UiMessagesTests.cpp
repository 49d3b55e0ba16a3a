/*
 * Checks the worker messages from posting to delivery, and the 24-bit images that travel with
 * them. The message tests post to a recording receiver, drain the event queue and compare the
 * records with what was sent. The image tests look at the raw memory: row padding, channel order,
 * row order and the null result for empty sides.
 */
#include <QCoreApplication>
#include <QImage>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "RecordingReceiver.h"
#include "ui/DibSection.h"
#include "ui/UiMessages.h"

using Korv::Testing::CRecordingReceiver;
using Korv::Testing::DrainEvents;

namespace {

TEST(UiMessages, NumbersAreTheWindowMessageNumbers) {
  EXPECT_EQ(WM_DOCUMENT_PROGRESS, 0x0400u + 1002);
  EXPECT_EQ(WM_DOCUMENT_FAILED, 0x0400u + 1003);
  EXPECT_EQ(WM_RENDER_DONE, 0x0400u + 1004);
  EXPECT_EQ(WM_PAGE_SIZE, 0x0400u + 1005);
  EXPECT_EQ(WM_RENDER_FAILED, 0x0400u + 1006);
  // Custom event types must lie in Qt's user range.
  EXPECT_GE(WM_DOCUMENT_PROGRESS, static_cast<UINT>(QEvent::User));
  EXPECT_LE(WM_RENDER_FAILED, static_cast<UINT>(QEvent::MaxUser));
}

TEST(UiMessages, EachMessageRoundTripsItsFieldsInOrder) {
  CRecordingReceiver receiver;
  QImage image = Korv::CreateDibSection24(3, 2);
  // Marks one byte of an otherwise zero image, so the recorded picture can be told from a blank
  // one.
  image.bits()[0] = 0x7F;
  ASSERT_TRUE(Korv::PostDocumentProgress(&receiver, 0, 7));
  // The largest UINT shows that the page count survives without being narrowed or treated as
  // signed.
  ASSERT_TRUE(Korv::PostDocumentProgress(&receiver, 1, 0xFFFFFFFFu));
  ASSERT_TRUE(Korv::PostRenderDone(&receiver, 250, image));
  ASSERT_TRUE(Korv::PostPageSize(&receiver, 1056.25, -3.5));
  ASSERT_TRUE(Korv::PostWorkerFailed(&receiver, WM_DOCUMENT_FAILED));
  ASSERT_TRUE(Korv::PostWorkerFailed(&receiver, WM_RENDER_FAILED));
  // Nothing may arrive before the loop runs; a direct send would already have filled the record.
  EXPECT_TRUE(receiver.Events().empty()) << "posted, not sent";
  DrainEvents();

  const auto& events = receiver.Events();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].type, WM_DOCUMENT_PROGRESS);
  EXPECT_EQ(events[0].first, 0u);
  EXPECT_EQ(events[0].second, 7u);
  EXPECT_EQ(events[1].first, 1u);
  EXPECT_EQ(events[1].second, 0xFFFFFFFFu);
  EXPECT_EQ(events[2].type, WM_RENDER_DONE);
  EXPECT_EQ(events[2].first, 250u);
  // The size is asserted first because the next check reads the image's memory.
  ASSERT_EQ(events[2].image.size(), QSize(3, 2));
  EXPECT_EQ(events[2].image.constBits()[0], 0x7F);
  EXPECT_EQ(events[3].type, WM_PAGE_SIZE);
  EXPECT_EQ(events[3].width, 1056.25);
  EXPECT_EQ(events[3].height, -3.5);
  EXPECT_EQ(events[4].type, WM_DOCUMENT_FAILED);
  EXPECT_EQ(events[5].type, WM_RENDER_FAILED);
}

// Changing the locals between posting and delivery would show up in the record if the event
// referred to them instead of holding values.
TEST(UiMessages, PayloadIsACopyTheSenderCanNoLongerChange) {
  CRecordingReceiver receiver;
  double width = 10;
  double height = 20;
  Korv::PostPageSize(&receiver, width, height);
  width = 99;
  height = 99;
  DrainEvents();
  ASSERT_EQ(receiver.Events().size(), 1u);
  EXPECT_EQ(receiver.Events()[0].width, 10);
  EXPECT_EQ(receiver.Events()[0].height, 20);
}

TEST(UiMessages, RefusedWithoutReceiverOrForOtherNumbers) {
  EXPECT_FALSE(Korv::PostDocumentProgress(nullptr, 0, 1));
  EXPECT_FALSE(Korv::PostRenderDone(nullptr, 100, QImage()));
  EXPECT_FALSE(Korv::PostPageSize(nullptr, 1, 1));
  EXPECT_FALSE(Korv::PostWorkerFailed(nullptr, WM_RENDER_FAILED));
  CRecordingReceiver receiver;
  // A valid worker message, but not one of the two failure messages, so PostWorkerFailed must turn
  // it down.
  EXPECT_FALSE(Korv::PostWorkerFailed(&receiver, WM_DOCUMENT_PROGRESS));
  EXPECT_FALSE(Korv::PostWorkerFailed(&receiver, WM_USER));
  DrainEvents();
  EXPECT_TRUE(receiver.Events().empty());
}

TEST(UiMessages, PostedFromAnotherThreadArriveOnTheReceiversThread) {
  CRecordingReceiver receiver;
  std::thread poster([&] {
    for (UINT i = 1; i <= 50; ++i) Korv::PostDocumentProgress(&receiver, 0, i);
  });
  // Joining first guarantees that all 50 events are queued before the single drain. Events of
  // equal priority from one thread keep their posting order, so record i holds i + 1.
  poster.join();
  DrainEvents();
  ASSERT_EQ(receiver.Events().size(), 50u);
  for (UINT i = 0; i < 50; ++i) EXPECT_EQ(receiver.Events()[i].second, i + 1);
}

TEST(UiMessages, DibSectionIsZeroFilledWithPaddedRows) {
  struct SCase {
    int width;
    int height;
  };
  for (const SCase& c : {SCase{1, 1}, SCase{2, 3}, SCase{3, 2}, SCase{4, 1}, SCase{5, 4}, SCase{816, 2}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const QImage image = Korv::CreateDibSection24(c.width, c.height);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_BGR888);
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
    // Rows are rounded up to a multiple of four bytes: width 3 needs 9 bytes and takes 12, width 2
    // needs 6 and takes 8, width 4 needs exactly 12.
    EXPECT_EQ(image.bytesPerLine(), (3 * c.width + 3) & ~3);
    EXPECT_EQ(image.bytesPerLine(), Korv::DibRowBytes24(c.width));
    const uchar* bits = image.constBits();
    // sizeInBytes() counts the padding too, so the filler at the end of each row must also be
    // zero.
    for (qsizetype i = 0; i < image.sizeInBytes(); ++i) ASSERT_EQ(bits[i], 0) << "byte " << i;
  }
}

TEST(UiMessages, DibSectionBytesAreBlueGreenRedTopDown) {
  QImage image = Korv::CreateDibSection24(2, 2);
  image.setPixelColor(1, 0, QColor(10, 20, 30));  // top row, second pixel
  const uchar* top = image.constScanLine(0);
  // The second pixel starts at byte 3, after three bytes for the first. Red 10, green 20, blue 30
  // is therefore stored as 30, 20, 10.
  EXPECT_EQ(top[3], 30);
  EXPECT_EQ(top[4], 20);
  EXPECT_EQ(top[5], 10);
  EXPECT_EQ(image.constBits() + 0, top) << "the first row in memory is the top row";
}

TEST(UiMessages, DibSectionRefusesEmptySides) {
  EXPECT_TRUE(Korv::CreateDibSection24(0, 5).isNull());
  EXPECT_TRUE(Korv::CreateDibSection24(5, 0).isNull());
  EXPECT_TRUE(Korv::CreateDibSection24(-1, 5).isNull());
}

}  // namespace
