// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/run_record.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/file.h"
#include "platform/folder.h"

namespace orlaquin {
namespace {

// Far more than the notes of any run (a few hundred titles at most).
constexpr std::size_t kMaxRecordBytes = 16u << 20;

// Converts between the file system's byte spelling of a name and a QString through QFile's own
// decoding, so names written into the record read back as the same bytes.
QString Native(const std::string& text) { return QFile::decodeName(text.c_str()); }
std::string FromNative(const QString& text) { return QFile::encodeName(text).toStdString(); }

// Every field is written except `given`: the presence of the "files" object stands for it, and
// FileChoicesFrom sets it again on reading.
QJsonObject FileChoicesJson(const RunFileChoices& f) {
  return QJsonObject{{QStringLiteral("format"), f.format},
                     {QStringLiteral("wavTags"), f.wavTags},
                     {QStringLiteral("numberFiles"), f.numberFiles},
                     {QStringLiteral("addToAlbum"), f.addToAlbum},
                     {QStringLiteral("trackNumberOffset"), f.trackNumberOffset},
                     {QStringLiteral("artist"), f.artist},
                     {QStringLiteral("album"), f.album},
                     {QStringLiteral("titles"), QJsonArray::fromStringList(f.titles)},
                     {QStringLiteral("date"), f.date},
                     {QStringLiteral("media"), f.media},
                     {QStringLiteral("cover"), f.coverPath}};
}

// Missing or mistyped keys read as empty text, false or zero, so a partial object still gives
// usable choices.
RunFileChoices FileChoicesFrom(const QJsonObject& o) {
  RunFileChoices f;
  f.given = true;
  f.format = o.value(QStringLiteral("format")).toString();
  f.wavTags = o.value(QStringLiteral("wavTags")).toBool();
  f.numberFiles = o.value(QStringLiteral("numberFiles")).toBool();
  f.addToAlbum = o.value(QStringLiteral("addToAlbum")).toBool();
  // A negative or missing offset reads as 0; for example, -3 in the file gives 0.
  f.trackNumberOffset = std::max(0, o.value(QStringLiteral("trackNumberOffset")).toInt());
  f.artist = o.value(QStringLiteral("artist")).toString();
  f.album = o.value(QStringLiteral("album")).toString();
  // A title that is not a string reads as an empty title rather than being dropped, so title
  // positions keep matching track numbers.
  for (const QJsonValue v : o.value(QStringLiteral("titles")).toArray()) f.titles << v.toString();
  f.date = o.value(QStringLiteral("date")).toString();
  f.media = o.value(QStringLiteral("media")).toString();
  f.coverPath = o.value(QStringLiteral("cover")).toString();
  return f;
}

// The optional sections are written only when their flag is set, and LoadRunRecord sets each flag
// again from the section's presence, so a record survives a write and a read unchanged.
QJsonDocument ToJson(const RunRecord& r) {
  QJsonArray splits;
  // Split positions are frames in memory and byte offsets on disk. Frame 1000 is written as 1000 *
  // kCaptureFrameBytes, and LoadRunRecord divides the offset back.
  for (std::uint64_t s : r.splits) splits.append(static_cast<qint64>(s * kCaptureFrameBytes));
  QJsonArray cut;
  for (const RunCutTrack& t : r.cut) {
    QJsonObject track{{QStringLiteral("file"), Native(t.file)},
                      {QStringLiteral("from"), static_cast<qint64>(t.from)},
                      {QStringLiteral("to"), static_cast<qint64>(t.to)},
                      {QStringLiteral("done"), t.done}};
    // The key's presence is what marks the track as cut in pieces; LoadRunRecord sets inPieces
    // from contains("filledFrom").
    if (t.inPieces) track.insert(QStringLiteral("filledFrom"), static_cast<qint64>(t.filledFrom));
    cut.append(track);
  }
  QJsonObject o{{QStringLiteral("started"), static_cast<qint64>(r.started)},
                {QStringLiteral("recording"), Native(r.recording)},
                {QStringLiteral("splits"), splits},
                {QStringLiteral("cut"), cut},
                {QStringLiteral("kept"), r.kept}};
  if (r.tagged) {
    o.insert(QStringLiteral("tags"),
             QJsonObject{{QStringLiteral("artist"), r.artist},
                         {QStringLiteral("album"), r.album},
                         {QStringLiteral("titles"), QJsonArray::fromStringList(r.titles)}});
  }
  // An empty accepted list is still written as an empty array, so `reviewed` stays true after
  // loading.
  if (r.reviewed) {
    QJsonArray reviewed;
    for (std::uint64_t s : r.reviewedSplits)
      reviewed.append(static_cast<qint64>(s * kCaptureFrameBytes));
    o.insert(QStringLiteral("reviewedSplits"), reviewed);
  }
  if (!r.albumFolder.isEmpty()) o.insert(QStringLiteral("albumFolder"), r.albumFolder);
  if (r.files.given) o.insert(QStringLiteral("files"), FileChoicesJson(r.files));
  // On reading, `pending` is derived from a non-empty path, so the path is what carries the flag.
  if (r.wavTagging.pending) {
    const RunPendingWavTags& t = r.wavTagging;
    o.insert(QStringLiteral("wavTagging"),
             QJsonObject{{QStringLiteral("path"), t.path},
                         {QStringLiteral("title"), t.title},
                         {QStringLiteral("artist"), t.artist},
                         {QStringLiteral("album"), t.album},
                         {QStringLiteral("albumArtist"), t.albumArtist},
                         {QStringLiteral("date"), t.date},
                         {QStringLiteral("media"), t.media},
                         {QStringLiteral("encoder"), t.encoder},
                         {QStringLiteral("number"), t.number},
                         {QStringLiteral("total"), t.total}});
  }
  if (r.declick.asked) {
    QJsonObject declick{{QStringLiteral("original"), Native(r.declick.original)},
                        {QStringLiteral("output"), Native(r.declick.output)},
                        {QStringLiteral("done"), r.declick.done}};
    // Written only when true, because a missing key reads back as false.
    if (r.declick.stopped) declick.insert(QStringLiteral("stopped"), true);
    o.insert(QStringLiteral("declick"), declick);
  }
  return QJsonDocument(o);
}

}  // namespace

// Folder and record are replaced before any check. An empty folder therefore unbinds the journal,
// which is how CRunFolder::Close ends it. A failed first write also clears the folder, so IsActive
// turns false and later Updates write nothing.
bool RunJournal::Begin(const std::string& runFolder, const RunRecord& record) {
  std::lock_guard lock(m_lock);
  m_folder = runFolder;
  m_record = record;
  if (m_folder.empty()) return false;
  if (!WriteLocked()) {
    m_folder.clear();
    return false;
  }
  return true;
}

bool RunJournal::IsActive() const {
  std::lock_guard lock(m_lock);
  return !m_folder.empty();
}

RunRecord RunJournal::Snapshot() const {
  std::lock_guard lock(m_lock);
  return m_record;
}

int RunJournal::LastError() const {
  std::lock_guard lock(m_lock);
  return m_lastError;
}

// The caller holds m_lock. The whole record is rewritten as compact JSON on every change, never
// appended to.
bool RunJournal::WriteLocked() {
  if (m_folder.empty()) return false;
  try {
    ReplaceFileContents(m_folder + "/" + RunRecord::kFileName,
                        ToJson(m_record).toJson(QJsonDocument::Compact).toStdString());
    m_lastError = 0;
    return true;
  } catch (const CFileError& error) {
    // A full disk, say: the recording and the tracks are still there, only the notes lag.
    m_lastError = error.ErrorNumber() != 0 ? error.ErrorNumber() : EIO;
    return false;
  }
}

// The result is built in a local record and assigned only at the end, so every rejection leaves
// *record as it was.
bool LoadRunRecord(const std::string& runFolder, RunRecord* record) {
  std::string contents;
  try {
    // Never a link, a FIFO or someone else's file: opening one could wait for ever or read
    // what the record does not own.
    contents = ReadOwnSmallFile(runFolder + "/" + RunRecord::kFileName, kMaxRecordBytes);
  } catch (const CFileError&) {
    return false;
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(
      QByteArray(contents.data(), static_cast<qsizetype>(contents.size())), &error);
  // Unparsable text or a top level that is not an object counts as no record.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
  const QJsonObject o = doc.object();
  RunRecord r;
  r.started = o.value(QStringLiteral("started")).toInteger();
  r.recording = FromNative(o.value(QStringLiteral("recording")).toString());
  // A file name only: a record that names anything outside its folder is not ours to follow.
  if (r.recording.empty() || r.recording.find('/') != std::string::npos) return false;
  // Positions are byte offsets in the file and frames in the record.
  const auto frameAt = [&r](const QJsonValue& v) {
    // Rounds down and flags the record. With an offset of 3 * kCaptureFrameBytes + 1, the result
    // is frame 3 and splitsOffFrame is set.
    const auto bytes = static_cast<std::uint64_t>(v.toInteger());
    if (bytes % kCaptureFrameBytes != 0) r.splitsOffFrame = true;
    return bytes / kCaptureFrameBytes;
  };
  for (const QJsonValue v : o.value(QStringLiteral("splits")).toArray()) {
    // A negative offset rejects the whole record. A non-number reads as 0 and is kept as frame 0.
    if (v.toInteger() < 0) return false;
    r.splits.push_back(frameAt(v));
  }
  if (o.value(QStringLiteral("reviewedSplits")).isArray()) {
    // The array's presence alone sets `reviewed`, even when it is empty, mirroring ToJson.
    r.reviewed = true;
    std::uint64_t previous = 0;
    for (const QJsonValue v : o.value(QStringLiteral("reviewedSplits")).toArray()) {
      // Cutting relies on them rising: a record that says otherwise is not one we wrote.
      if (v.toInteger() <= 0 || static_cast<std::uint64_t>(v.toInteger()) <= previous) {
        return false;
      }
      // `previous` holds byte offsets, so the rising check works in bytes. A first value of 0 is
      // rejected, and so is a repeated one.
      previous = static_cast<std::uint64_t>(v.toInteger());
      r.reviewedSplits.push_back(frameAt(v));
    }
  }
  for (const QJsonValue v : o.value(QStringLiteral("cut")).toArray()) {
    const QJsonObject t = v.toObject();
    RunCutTrack track;
    track.file = FromNative(t.value(QStringLiteral("file")).toString());
    // Track files follow the same rule as the recording: a plain name inside the run folder, never
    // empty.
    if (track.file.empty() || track.file.find('/') != std::string::npos) return false;
    track.from = static_cast<std::uint64_t>(
        std::max<qint64>(0, t.value(QStringLiteral("from")).toInteger()));
    track.to =
        static_cast<std::uint64_t>(std::max<qint64>(0, t.value(QStringLiteral("to")).toInteger()));
    track.done = t.value(QStringLiteral("done")).toBool();
    // Tracks cut in pieces are recognised by the key's presence; from, to and filledFrom are
    // clamped to be at least 0.
    track.inPieces = t.contains(QStringLiteral("filledFrom"));
    track.filledFrom = static_cast<std::uint64_t>(
        std::max<qint64>(0, t.value(QStringLiteral("filledFrom")).toInteger()));
    r.cut.push_back(track);
  }
  const QJsonValue tags = o.value(QStringLiteral("tags"));
  // Tags count as known only when "tags" is an object; a missing or malformed one leaves `tagged`
  // false.
  if (tags.isObject()) {
    r.tagged = true;
    r.artist = tags[QStringLiteral("artist")].toString();
    r.album = tags[QStringLiteral("album")].toString();
    for (const QJsonValue v : tags[QStringLiteral("titles")].toArray()) r.titles << v.toString();
  }
  r.albumFolder = o.value(QStringLiteral("albumFolder")).toString();
  r.kept = o.value(QStringLiteral("kept")).toBool();
  if (o.value(QStringLiteral("files")).isObject()) {
    r.files = FileChoicesFrom(o.value(QStringLiteral("files")).toObject());
  }
  if (o.value(QStringLiteral("wavTagging")).isObject()) {
    const QJsonObject t = o.value(QStringLiteral("wavTagging")).toObject();
    RunPendingWavTags& w = r.wavTagging;
    w.path = t.value(QStringLiteral("path")).toString();
    // A pending WAV tagging without a path reads as not pending.
    w.pending = !w.path.isEmpty();
    w.title = t.value(QStringLiteral("title")).toString();
    w.artist = t.value(QStringLiteral("artist")).toString();
    w.album = t.value(QStringLiteral("album")).toString();
    w.albumArtist = t.value(QStringLiteral("albumArtist")).toString();
    w.date = t.value(QStringLiteral("date")).toString();
    w.media = t.value(QStringLiteral("media")).toString();
    w.encoder = t.value(QStringLiteral("encoder")).toString();
    w.number = t.value(QStringLiteral("number")).toInt();
    w.total = t.value(QStringLiteral("total")).toInt();
  }
  if (o.value(QStringLiteral("declick")).isObject()) {
    const QJsonObject d = o.value(QStringLiteral("declick")).toObject();
    // The object's presence is what marks the repair as asked for.
    r.declick.asked = true;
    r.declick.original = FromNative(d.value(QStringLiteral("original")).toString());
    r.declick.output = FromNative(d.value(QStringLiteral("output")).toString());
    r.declick.done = d.value(QStringLiteral("done")).toBool();
    r.declick.stopped = d.value(QStringLiteral("stopped")).toBool();
    // Both names may be empty here, unlike the recording, but neither may reach outside the run
    // folder.
    for (const std::string* name : {&r.declick.original, &r.declick.output}) {
      if (name->find('/') != std::string::npos) return false;
    }
  }
  *record = std::move(r);
  return true;
}

HRESULT NoteReviewedSplits(RunJournal& journal, const std::vector<std::uint64_t>& boundaries,
                           std::uint64_t tracksEnd, std::vector<std::uint64_t>* full) {
  // Tracks are the boundaries plus the last one ending at tracksEnd. A null `full` or too many
  // tracks returns at once, with nothing changed.
  if (full == nullptr || boundaries.size() + 1 > kMaxReviewedTracks) return E_INVALIDARG;
  std::vector<std::uint64_t> splits = boundaries;
  splits.push_back(tracksEnd);
  std::uint64_t previous = 0;
  // Each track starts where the previous one ends, the first at 0. With R =
  // kMinReviewedTrackFrames, boundaries {R, 2R} and tracksEnd 3R pass; {R, R + 1} fails on the
  // second track.
  for (const std::uint64_t split : splits) {
    // Rising, each track at least a second.
    if (split < previous || split - previous < kMinReviewedTrackFrames) {
      return E_INVALIDARG;
    }
    previous = split;
  }
  // With no active journal nothing is noted, but the positions are still checked and handed back
  // with S_OK.
  if (journal.IsActive()) {
    // Update keeps a change in memory even when its write fails. The snapshot lets the second
    // Update put the review fields back in memory, whether or not that write succeeds.
    const RunRecord before = journal.Snapshot();
    if (!journal.Update([&](RunRecord& r) {
          r.reviewed = true;
          r.reviewedSplits = splits;
        })) {
      journal.Update([&](RunRecord& r) {
        r.reviewed = before.reviewed;
        r.reviewedSplits = before.reviewedSplits;
      });
      return E_FAIL;
    }
  }
  *full = std::move(splits);
  return S_OK;
}

}  // namespace orlaquin
