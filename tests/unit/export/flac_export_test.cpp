// SPDX-License-Identifier: GPL-3.0-or-later
// The exporter's finished files beyond plain WAV: FLAC with Vorbis comments and cover, tags
// inside WAV files, numbered names and albums joined, and what a failing encoder leaves.

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/wavfile.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtEndian>
#include <chrono>
#include <map>
#include <thread>

#include "audio/wave_format.h"
#include "audio/wave_reader.h"
#include "export/wav_exporter.h"
#include "export/wav_tags.h"
#include "naming/tag_text.h"
#include "settings/settings_store.h"
#include "tests/support/private_home.h"

namespace orlaquin {
namespace {

// A canonical 44-byte-header WAV file of 16-bit stereo at 44100 Hz.
QByteArray WavFile(const QByteArray& data) {
  QByteArray file;
  const auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file.append(static_cast<char>(v >> (8 * i)));
  };
  const auto le16 = [&](std::uint16_t v) {
    file.append(static_cast<char>(v & 0xFF));
    file.append(static_cast<char>(v >> 8));
  };
  file.append("RIFF");
  // The RIFF size counts everything after its own eight bytes: the 36 header bytes that follow
  // plus the samples, so 1000 frames (4000 bytes) give 4036.
  le32(static_cast<std::uint32_t>(36 + data.size()));
  file.append("WAVEfmt ");
  // A 16-byte fmt chunk holding plain PCM (format tag 1) with two channels.
  le32(16);
  le16(1);
  le16(2);
  le32(44100);
  // The byte rate is 44100 frames a second times 2 channels times 2 bytes, and the block alignment
  // below is one frame of 4 bytes.
  le32(176400);
  le16(4);
  le16(16);
  file.append("data");
  le32(static_cast<std::uint32_t>(data.size()));
  return file + data;
}

// Samples that exercise the coder: noise over a tone, with full-scale extremes.
QByteArray Samples(int frames, quint32 seed) {
  QRandomGenerator random(seed);
  // Each frame holds two 16-bit channels, so 4 bytes.
  QByteArray data(frames * 4, Qt::Uninitialized);
  auto* samples = reinterpret_cast<std::int16_t*>(data.data());
  for (int i = 0; i < frames * 2; ++i) {
    // The tone peaks at 12000 and the noise adds at most 3000 either way, so every sample stays
    // inside the 16-bit range without clipping.
    const double tone = 12000.0 * std::sin(i * 0.013);
    samples[i] = static_cast<std::int16_t>(tone + random.bounded(-3000, 3000));
  }
  // Tracks of one or no frame keep only tone and noise; the full-scale pair is written only when
  // the buffer is longer than that.
  if (frames > 2) {
    samples[0] = -32768;
    samples[1] = 32767;
  }
  return data;
}

// What DecodeFlac leaves behind: the decoded samples and whether decoding and the MD5 check
// succeeded.
struct Decoded {
  QByteArray data;  // 16-bit interleaved, as a WAV file holds it
  bool md5Checked = false;
  bool ok = false;
};

// Decodes a FLAC file with libFLAC, checking its MD5 signature against the decoded samples.
Decoded DecodeFlac(const QString& path) {
  Decoded decoded;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  // MD5 checking has to be switched on before the decoder is initialised, or finish() has nothing
  // to compare.
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                        const FLAC__int32* const buffer[],
                        void* out) -> FLAC__StreamDecoderWriteStatus {
    // The client data pointer is `decoded`, handed to init below.
    auto* d = static_cast<Decoded*>(out);
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
      for (unsigned c = 0; c < frame->header.channels; ++c) {
        // Each frame is written channel by channel for every sample position, so the output is
        // interleaved in the same order as a WAV file; the cast assumes a 16-bit stream.
        const auto sample = static_cast<std::int16_t>(buffer[c][i]);
        d->data.append(reinterpret_cast<const char*>(&sample), 2);
      }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  };
  // Decoder errors are not recorded here; a broken stream shows up in `ok`, in the MD5 result or
  // in the byte comparison of the tests.
  const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
  // If the file cannot be opened as FLAC, both flags stay false.
  if (FLAC__stream_decoder_init_file(decoder, QFile::encodeName(path).constData(), write, nullptr,
                                     error, &decoded) == FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    decoded.ok = FLAC__stream_decoder_process_until_end_of_stream(decoder);
    decoded.md5Checked = FLAC__stream_decoder_finish(decoder);  // false on an MD5 mismatch
  }
  // The decoder is deleted on every path, including a failed init.
  FLAC__stream_decoder_delete(decoder);
  return decoded;
}

// The Vorbis comments as libFLAC reads them: name -> values.
std::multimap<QString, QString> FlacComments(const QString& path) {
  std::multimap<QString, QString> comments;
  FLAC__StreamMetadata* tags = nullptr;
  // A file without readable tags yields an empty map, which One then reports as "<not once>".
  if (!FLAC__metadata_get_tags(QFile::encodeName(path).constData(), &tags)) return comments;
  for (FLAC__uint32 i = 0; i < tags->data.vorbis_comment.num_comments; ++i) {
    const FLAC__StreamMetadata_VorbisComment_Entry& entry = tags->data.vorbis_comment.comments[i];
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(entry.entry),
                                           static_cast<qsizetype>(entry.length));
    // Only the first '=' splits name from value, so the entry "TITLE=TITLE=Fake" gives the name
    // TITLE and the value "TITLE=Fake".
    const qsizetype equals = text.indexOf(u'=');
    comments.emplace(text.left(equals), text.mid(equals + 1));
  }
  // The metadata block copied out by libFLAC is freed once its entries are turned into QStrings.
  FLAC__metadata_object_delete(tags);
  return comments;
}

// Returns a comment's value only if the name occurs exactly once; a missing tag and a duplicated
// tag both give "<not once>", so either one fails the comparison with the expected value.
QString One(const std::multimap<QString, QString>& comments, const QString& name) {
  const auto [first, last] = comments.equal_range(name);
  if (first == last || std::next(first) != last) return QStringLiteral("<not once>");
  return first->second;
}

// Each test gets a private home with an export folder, which is stored as the export-folder
// setting, and a temporary folder holding the recorder's track files.
class FlacExport : public ::testing::Test {
 protected:
  FlacExport() {
    m_exports = m_home.Root() + "/Exports";
    m_temp = m_home.Root() + "/tmp";
    QDir().mkpath(m_exports);
    QDir().mkpath(m_temp);
    SaveExportFolder(m_exports);
  }

  // Track files of `frames` each; their samples are seeded from `seed` on when given (the same
  // tracks twice), else from the track's own number.
  std::vector<std::string> MakeTracks(const std::vector<int>& frames, int seed = -1) {
    std::vector<std::string> tracks;
    for (int count : frames) {
      // m_next keeps rising across calls, so a second MakeTracks in the same test never overwrites
      // the files of the first.
      const QString path = m_temp + QString("/temp%1.wav").arg(m_next);
      QFile file(path);
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      // With a seed, each track takes the next value from it, so two calls with the same seed
      // produce identical track sets.
      const QByteArray data = Samples(count, static_cast<quint32>(seed >= 0 ? seed++ : m_next));
      file.write(WavFile(data));
      // m_data is indexed by creation order, so m_data[1] is the second track made in the test.
      m_data.push_back(data);
      ++m_next;
      tracks.push_back(QFile::encodeName(path).toStdString());
    }
    return tracks;
  }

  // Starts an export and polls its status until it leaves S_FALSE (still running) or two minutes
  // pass; after a timeout the S_FALSE it returns fails the callers' S_OK or E_FAIL expectations.
  HRESULT Export(CWavExporter& exporter, const std::vector<std::string>& tracks,
                 const QString& artist, const QStringList& titles, const QString& album) {
    ComPtr<IProgressStatus> status;
    exporter.Export(tracks, artist, titles, album, status);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (status->GetState() == S_FALSE && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status->GetState();
  }

  // Hidden entries are listed too, and the list is sorted by name, so leftover dot files or
  // temporary files fail the exact comparisons.
  static QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
  }

  // Default file options with only the format switched to FLAC.
  static CWavExporter::FileOptions Flac() {
    CWavExporter::FileOptions options;
    options.format = ExportFormat::Flac;
    return options;
  }

  test::PrivateHome m_home;
  QString m_exports;
  QString m_temp;
  int m_next = 0;
  std::vector<QByteArray> m_data;  // each track's samples, by creation
};

TEST_F(FlacExport, FlacTracksDecodeToTheSamplesOfTheWavExport) {
  // The same tracks exported both ways: each FLAC file decodes (MD5 checked) to the very bytes
  // of the WAV file of the same track. Odd lengths and an empty track included.
  const std::vector<int> lengths{44100 * 3 + 17, 1, 0, 4095, 70000};
  const QStringList titles{"one", "two", "three", "four", "five"};
  CWavExporter wavExporter;
  // Both track sets use seed 1000, so the WAV export and the FLAC export start from the same
  // samples.
  ASSERT_EQ(Export(wavExporter, MakeTracks(lengths, 1000), "A", titles, "Wav"), S_OK);
  CWavExporter flacExporter;
  flacExporter.SetFileOptions(Flac());
  ASSERT_EQ(Export(flacExporter, MakeTracks(lengths, 1000), "A", titles, "Flac"), S_OK);

  // The album folder is named from artist and album, "A" and "Flac"; the expected list is in name
  // order.
  EXPECT_EQ(Entries(m_exports + "/A Flac"),
            (QStringList{"five.flac", "four.flac", "one.flac", "three.flac", "two.flac"}));
  // Every source file has left the temporary folder and no encoder scratch file is left in it.
  EXPECT_TRUE(Entries(m_temp).isEmpty()) << Entries(m_temp).join(", ").toStdString();
  for (const QString& title : titles) {
    const QString wavPath = m_exports + "/A Wav/" + title + ".wav";
    CWaveReader reader;
    std::uint64_t length = 0;
    ASSERT_EQ(reader.Open(QFile::encodeName(wavPath).toStdString()), S_OK);
    reader.GetDataLength(&length);
    QByteArray wav(static_cast<qsizetype>(length), '\0');
    // The empty track gets no read and stays a zero-length buffer.
    if (length > 0) reader.ReadAt(wav.data(), 0, static_cast<std::int32_t>(length));

    const Decoded flac = DecodeFlac(m_exports + "/A Flac/" + title + ".flac");
    EXPECT_TRUE(flac.ok) << title.toStdString();
    EXPECT_TRUE(flac.md5Checked) << title.toStdString();
    EXPECT_TRUE(flac.data == wav) << title.toStdString() << ": " << flac.data.size() << " vs "
                                  << wav.size();
    FLAC__StreamMetadata info;
    ASSERT_TRUE(FLAC__metadata_get_streaminfo(
        QFile::encodeName(m_exports + "/A Flac/" + title + ".flac").constData(), &info));
    EXPECT_EQ(info.data.stream_info.sample_rate, 44100u);
    EXPECT_EQ(info.data.stream_info.channels, 2u);
    EXPECT_EQ(info.data.stream_info.bits_per_sample, 16u);
    // total_samples counts frames, and the data length is in bytes at 4 a frame: 70000 frames are
    // 280000 bytes, so 70000.
    EXPECT_EQ(info.data.stream_info.total_samples, length / 4);
  }
}

// Texts a user may type, and what the file name and the tag make of each.
struct HostileTitle {
  // The title as typed, which goes into the album tags.
  QString typed;
  QString fileBase;  // the cleaned name
  QString tag;       // what TITLE holds
};

TEST_F(FlacExport, TagsHoldTheUsersTextAndNamesTheCleanedText) {
  // The file name is cut to 40 characters while the tag keeps all 50.
  const QString fifty = QString(50, u'x');
  const std::vector<HostileTitle> table{
      {"AC/DC", "ACDC", "AC/DC"},
      {"Don't Stop (Live).", "Dont Stop Live", "Don't Stop (Live)."},
      {"../../etc/passwd", "etcpasswd", "../../etc/passwd"},
      {"Crème brûlée 日本", "Crème brûlée 日本", "Crème brûlée 日本"},
      {"?*<>|:\"", "Track 5", "?*<>|:\""},  // nothing allowed: the placeholder names the file
      {fifty, QString(40, u'x'), fifty},
      {QString("Nul") + QChar(0) + "Byte", "NulByte", "NulByte"},
      {QString("Lone ") + QChar(0xD800) + "half", "Lone half", "Lone half"},
      {QString::fromUtf8("Emoji \xF0\x9F\x8E\xB5 note"), "Emoji  note",
       QString::fromUtf8("Emoji \xF0\x9F\x8E\xB5 note")},
      {"TITLE=Fake", "TITLEFake", "TITLE=Fake"},
  };
  QStringList typed;
  QStringList cleaned;
  for (const HostileTitle& row : table) {
    typed << row.typed;
    QString title = row.typed;
    // Export receives the cleaned titles for the file names, while SetAlbumTags below receives the
    // typed ones for the tags.
    CleanTitle(title);
    cleaned << title;
  }
  const QString artist = "Motörhead & Friends";
  const QString album = "Live/At \"Home\"";
  QString cleanArtist = artist;
  QString cleanAlbum = album;
  CleanArtist(cleanArtist);
  CleanAlbum(cleanAlbum);

  CWavExporter exporter;
  exporter.SetFileOptions(Flac());
  // The tags get the raw artist, album and titles, which hold characters that the names drop.
  exporter.SetAlbumTags({artist, album, typed, "1979-05-01", kMediaVinyl, {}});
  std::vector<int> lengths(table.size(), 1000);
  // Each of the ten tracks is 1000 frames long and is seeded from its own number.
  ASSERT_EQ(Export(exporter, MakeTracks(lengths), cleanArtist, cleaned, cleanAlbum), S_OK);

  // The expected folder joins the cleaned artist, where dropping '&' leaves two spaces, and the
  // cleaned album without '/' and quotes.
  const QString folder = m_exports + "/Motörhead  Friends LiveAt Home";
  ASSERT_TRUE(QDir(folder).exists()) << Entries(m_exports).join(", ").toStdString();
  EXPECT_EQ(Entries(folder).size(), static_cast<qsizetype>(table.size()));
  // metaflac is optional; without it only the libFLAC checks run.
  const bool metaflac = !QStandardPaths::findExecutable("metaflac").isEmpty();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const HostileTitle& row = table[i];
    const QString path = folder + "/" + row.fileBase + ".flac";
    ASSERT_TRUE(QFile::exists(path)) << row.fileBase.toStdString();
    const auto comments = FlacComments(path);
    EXPECT_EQ(One(comments, "TITLE"), row.tag) << i;
    EXPECT_EQ(One(comments, "ARTIST"), artist);
    EXPECT_EQ(One(comments, "ALBUMARTIST"), artist);
    EXPECT_EQ(One(comments, "ALBUM"), album);
    // Track numbers start at 1 and follow the order of the titles.
    EXPECT_EQ(One(comments, "TRACKNUMBER"), QString::number(i + 1));
    EXPECT_EQ(One(comments, "TRACKTOTAL"), QString::number(table.size()));
    EXPECT_EQ(One(comments, "MEDIA"), "Vinyl");
    EXPECT_EQ(One(comments, "DATE"), "1979-05-01");
    EXPECT_TRUE(One(comments, "ENCODER").startsWith("Orlaquin"));
    // Exactly the nine names checked above, so no extra or repeated comment such as a second TITLE
    // taken from the text "TITLE=Fake".
    EXPECT_EQ(comments.size(), 9u);

    // An independent reader sees the same, byte for byte.
    if (!metaflac) continue;
    QProcess tool;
    // --no-utf8-convert prints the raw bytes, so a conversion by the tool cannot hide a
    // difference.
    tool.start("metaflac", {"--export-tags-to=-", "--no-utf8-convert", path});
    ASSERT_TRUE(tool.waitForFinished(10000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QString exported = QString::fromUtf8(tool.readAllStandardOutput());
    // The trailing newline makes the match cover the whole value and not only a prefix of it.
    EXPECT_TRUE(exported.contains("TITLE=" + row.tag + "\n")) << exported.toStdString();
    EXPECT_TRUE(exported.contains("ALBUM=" + album + "\n")) << exported.toStdString();
  }
  // The skip comes after every libFLAC check has run, so it only marks the metaflac part as not
  // done.
  if (!metaflac) GTEST_SKIP() << "metaflac is missing: checked with libFLAC alone";
}

TEST_F(FlacExport, NoDateNoMediaAndNoTagsGivenLeaveThoseOut) {
  CWavExporter exporter;
  exporter.SetFileOptions(Flac());
  // Placeholder artist, title and album with no album tags set: the folder becomes "Album", and
  // the placeholder title becomes "Track 1" in both the name and TITLE.
  ASSERT_EQ(Export(exporter, MakeTracks({500, 500}), "<Unknown artist>",
                   {"<Unknown title>", "Side"}, "<Unknown album>"),
            S_OK);
  const auto first = FlacComments(m_exports + "/Album/Track 1.flac");
  EXPECT_EQ(One(first, "TITLE"), "Track 1");
  EXPECT_EQ(One(first, "TRACKNUMBER"), "1");
  EXPECT_EQ(One(first, "TRACKTOTAL"), "2");
  // With no album tags, these names must not appear even as empty values.
  for (const char* absent : {"ARTIST", "ALBUM", "ALBUMARTIST", "DATE", "MEDIA"}) {
    EXPECT_EQ(first.count(absent), 0u) << absent;
  }
}

TEST_F(FlacExport, CoverGoesIntoEveryFlacAndBesideThem) {
  // A 64 by 48 image, so the picture block's width and height can be checked against known
  // numbers.
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString coverPath = m_home.Root() + "/front.png";
  ASSERT_TRUE(image.save(coverPath, "PNG"));
  QFile coverFile(coverPath);
  ASSERT_TRUE(coverFile.open(QIODevice::ReadOnly));
  // The saved PNG bytes, against which both the copy and the embedded picture are compared.
  const QByteArray coverBytes = coverFile.readAll();

  CWavExporter exporter;
  exporter.SetFileOptions(Flac());
  exporter.SetAlbumTags({"A", "B", {"one", "two"}, {}, kMediaCassette, coverPath});
  ASSERT_EQ(Export(exporter, MakeTracks({800, 900}), "A", {"one", "two"}, "B"), S_OK);
  // The cover lands beside the tracks as cover.png, in the album folder.
  EXPECT_EQ(Entries(m_exports + "/A B"), (QStringList{"cover.png", "one.flac", "two.flac"}));
  QFile copy(m_exports + "/A B/cover.png");
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_TRUE(copy.readAll() == coverBytes);
  for (const char* name : {"one", "two"}) {
    const QByteArray path = QFile::encodeName(m_exports + "/A B/" + name + ".flac");
    FLAC__StreamMetadata* picture = nullptr;
    // nullptr for the MIME type and description matches any, and unsigned(-1) sets no limit on
    // width, height, depth or colours, so the first front cover is returned.
    ASSERT_TRUE(FLAC__metadata_get_picture(
        path.constData(), &picture, FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, nullptr,
        nullptr, unsigned(-1), unsigned(-1), unsigned(-1), unsigned(-1)));
    EXPECT_STREQ(picture->data.picture.mime_type, "image/png");
    EXPECT_EQ(picture->data.picture.width, 64u);
    EXPECT_EQ(picture->data.picture.height, 48u);
    // The embedded picture holds the file's bytes unchanged, not re-encoded image data.
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(picture->data.picture.data),
                           static_cast<qsizetype>(picture->data.picture.data_length)) ==
                coverBytes);
    FLAC__metadata_object_delete(picture);
    EXPECT_EQ(One(FlacComments(QFile::decodeName(path)), "MEDIA"), "Cassette");
  }
}

TEST_F(FlacExport, AnUnusableCoverFailsBeforeAnythingIsMoved) {
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* said;
  };
  const std::vector<Case> cases{
      {"text.jpg", "not an image at all", "neither a JPEG nor a PNG"},
      {"broken.png", QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(100, 'x'), "does not decode"},
      {"missing.jpg", {}, "No such file"},
  };
  for (const Case& c : cases) {
    const QString path = m_home.Root() + "/" + c.name;
    // The "missing" case writes nothing, so the cover path does not exist.
    if (!c.bytes.isEmpty()) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(c.bytes);
    }
    // Each case gets a fresh track, and its file must still be in the temporary folder afterwards.
    const auto tracks = MakeTracks({100});
    CWavExporter exporter;
    exporter.SetFileOptions(Flac());
    exporter.SetAlbumTags({"A", "B", {"one"}, {}, {}, path});
    EXPECT_EQ(Export(exporter, tracks, "A", {"one"}, "B"), E_FAIL) << c.name;
    EXPECT_TRUE(exporter.LastExport().errorText.contains(c.said))
        << exporter.LastExport().errorText.toStdString();
    EXPECT_TRUE(QFile::exists(QFile::decodeName(tracks[0].c_str())));
    // No album folder was made for any case so far, so the export folder is still empty.
    EXPECT_TRUE(Entries(m_exports).isEmpty());
  }
}

TEST_F(FlacExport, AFailingWriteKeepsTheUnfinishedTracksAsWavAndARetryFinishesThem) {
  // A file-size limit fails the encoder's writes as a full disk does: the first track fits,
  // the second does not.
  struct rlimit old {};
  // The old limit is kept so that it can be put back after the export.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // The tracks are written before the limit is lowered; the second one, at 800044 bytes, would not
  // fit under it.
  const auto tracks = MakeTracks({20000, 200000, 20000});
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // The limit applies to every file the process writes: 300000 bytes, above the first track's
  // 80044-byte WAV but below the second's raw size.
  small.rlim_cur = 300000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  CWavExporter exporter;
  CWavExporter::FileOptions options = Flac();
  options.encoderThreads = 1;
  exporter.SetFileOptions(options);
  const QStringList titles{"one", "two", "three"};
  const HRESULT failed = Export(exporter, tracks, "A", titles, "B");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_EQ(failed, E_FAIL);

  const auto last = exporter.LastExport();
  EXPECT_TRUE(last.errorText.contains("track 2 (two) is kept as WAV"))
      << last.errorText.toStdString();
  EXPECT_TRUE(last.errorText.contains("File too large")) << last.errorText.toStdString();
  // No FLAC file under a final name but the finished one, no unfinished one anywhere.
  EXPECT_EQ(Entries(m_exports + "/A B"), QStringList{"one.flac"});
  // The first track has landed as FLAC, so its source is gone, while the second and third stay as
  // WAV for the retry.
  EXPECT_FALSE(QFile::exists(QFile::decodeName(tracks[0].c_str())));
  EXPECT_TRUE(QFile::exists(QFile::decodeName(tracks[1].c_str())));
  EXPECT_TRUE(QFile::exists(QFile::decodeName(tracks[2].c_str())));

  // With room again the retry finishes the same album.
  ASSERT_EQ(Export(exporter, tracks, "A", titles, "B"), S_OK);
  // The retry reuses the same folder and keeps one.flac rather than starting "A B 1".
  EXPECT_EQ(Entries(m_exports + "/A B"), (QStringList{"one.flac", "three.flac", "two.flac"}));
  // The FLAC file made on retry decodes to the second track's original samples.
  EXPECT_TRUE(DecodeFlac(m_exports + "/A B/two.flac").data == m_data[1]);
}

TEST_F(FlacExport, ProgressMovesWithinATrack) {
  // A status that records every progress value the worker reports.
  class Recording : public CProgressStatus {
   public:
    HRESULT SetProgress(float value) override {
      // SetProgress is called from the worker thread while the test thread reads the values at the
      // end, so both take the mutex.
      std::lock_guard guard(m_mutex);
      values.push_back(value);
      return CProgressStatus::SetProgress(value);
    }
    std::mutex m_mutex;
    std::vector<float> values;
  };
  auto status = ComPtr<Recording>::Make();
  CWavExporter exporter(status);
  exporter.SetFileOptions(Flac());
  // One track of sixty seconds, 2646000 frames, long enough for progress to be reported within it.
  ASSERT_EQ(Export(exporter, MakeTracks({44100 * 60}), "A", {"long"}, "B"), S_OK);
  std::lock_guard guard(status->m_mutex);
  // A value strictly between 0 and 1 can come only from progress reported inside the single track.
  const bool between = std::any_of(status->values.begin(), status->values.end(),
                                   [](float v) { return v > 0.0f && v < 1.0f; });
  EXPECT_TRUE(between) << "only " << status->values.size() << " values";
  // Progress never goes backwards and ends at exactly 1.
  EXPECT_TRUE(std::is_sorted(status->values.begin(), status->values.end()));
  EXPECT_EQ(status->values.back(), 1.0f);
}

TEST_F(FlacExport, WavTagsAreReadByTagLibAndTheFileStaysReadable) {
  const std::vector<int> lengths{1001, 2000};
  const auto tracks = MakeTracks(lengths);
  CWavExporter exporter;
  CWavExporter::FileOptions options;
  options.wavTags = true;
  exporter.SetFileOptions(options);
  // The tags hold "?" and "/", while the names passed to Export below are already cleaned.
  exporter.SetAlbumTags({"Ärzte", "Live/1", {"Ein Lied?", "Zwei"}, "1988", kMediaVinyl, {}});
  ASSERT_EQ(Export(exporter, tracks, "Ärzte", {"Ein Lied", "Zwei"}, "Live1"), S_OK);

  const QString path = m_exports + "/Ärzte Live1/Ein Lied.wav";
  // The project's reader: the same samples as before.
  CWaveReader reader;
  ASSERT_EQ(reader.Open(QFile::encodeName(path).toStdString()), S_OK);
  std::uint64_t length = 0;
  reader.GetDataLength(&length);
  // 1001 frames at 4 bytes each are 4004 bytes: the tags did not change the data length.
  ASSERT_EQ(length, 1001u * 4);
  QByteArray data(static_cast<qsizetype>(length), '\0');
  reader.ReadAt(data.data(), 0, static_cast<std::int32_t>(length));
  EXPECT_TRUE(data == m_data[0]);
  // The RIFF size covers the whole file.
  QFile raw(path);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray bytes = raw.readAll();
  // The RIFF size at offset 4 must equal the file size less 8, so the appended tag chunks are
  // counted in it.
  EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4),
            static_cast<quint32>(bytes.size() - 8));

  // An independent reader finds both tags.
  TagLib::RIFF::WAV::File file(QFile::encodeName(path).constData());
  ASSERT_TRUE(file.isValid());
  ASSERT_TRUE(file.hasInfoTag());
  ASSERT_TRUE(file.hasID3v2Tag());
  // to8Bit(true) gives UTF-8, so "Ä" compares correctly.
  const auto text = [](const TagLib::String& s) { return QString::fromStdString(s.to8Bit(true)); };
  EXPECT_EQ(text(file.InfoTag()->title()), "Ein Lied?");
  EXPECT_EQ(text(file.InfoTag()->artist()), "Ärzte");
  EXPECT_EQ(text(file.InfoTag()->album()), "Live/1");
  EXPECT_EQ(file.InfoTag()->track(), 1u);
  // The INFO tag holds the media in its comment.
  EXPECT_EQ(text(file.InfoTag()->comment()), "Vinyl");
  EXPECT_EQ(text(file.ID3v2Tag()->title()), "Ein Lied?");
  EXPECT_EQ(text(file.ID3v2Tag()->artist()), "Ärzte");
  EXPECT_EQ(text(file.ID3v2Tag()->album()), "Live/1");
  EXPECT_EQ(file.ID3v2Tag()->track(), 1u);
  EXPECT_EQ(file.ID3v2Tag()->year(), 1988u);
  // TRCK holds the track number and the total: track 1 of 2.
  EXPECT_EQ(text(file.ID3v2Tag()->frameListMap()["TRCK"].front()->toString()), "1/2");
  EXPECT_EQ(file.audioProperties()->sampleFrames(), 1001u);

  // sox reads the samples past the tags.
  if (QStandardPaths::findExecutable("sox").isEmpty()) GTEST_SKIP() << "sox is missing";
  const QString back = m_home.Root() + "/back.raw";
  QProcess sox;
  // sox converts to raw samples, which must equal the track's original samples.
  sox.start("sox", {path, "-t", "raw", back});
  ASSERT_TRUE(sox.waitForFinished(10000));
  ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
  QFile rawBack(back);
  ASSERT_TRUE(rawBack.open(QIODevice::ReadOnly));
  EXPECT_TRUE(rawBack.readAll() == m_data[0]);
}

TEST_F(FlacExport, WavTagsOffLeavesTheCanonicalFileByteForByte) {
  const auto tracks = MakeTracks({300});
  QFile source(QFile::decodeName(tracks[0].c_str()));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray before = source.readAll();
  source.close();
  CWavExporter exporter;
  // Tags are set but wavTags is left at its default, so the moved file must equal the source byte
  // for byte.
  exporter.SetAlbumTags({"A", "B", {"x"}, "2000", kMediaVinyl, {}});
  ASSERT_EQ(Export(exporter, tracks, "A", {"x"}, "B"), S_OK);
  QFile after(m_exports + "/A B/x.wav");
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_TRUE(after.readAll() == before);
}

TEST_F(FlacExport, AppendTagsRefusesAFileThatDoesNotEndWithItsSamples) {
  const QString path = m_home.Root() + "/odd.wav";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // A WAV file with 8 data bytes and 8 more bytes after them.
  file.write(WavFile(QByteArray(8, '\1')) + "trailing");
  file.close();
  QString error;
  EXPECT_FALSE(AppendWavTags(QFile::encodeName(path).toStdString(), TrackTags{}, &error));
  EXPECT_TRUE(error.contains("holds more after its samples")) << error.toStdString();
  // The refused file is not changed: 44 header bytes, 8 samples and 8 trailing bytes, 60 in all.
  EXPECT_EQ(QFileInfo(path).size(), 44 + 8 + 8);
}

TEST_F(FlacExport, NumberedFilesAndASecondSideAddedToTheAlbum) {
  CWavExporter::FileOptions options = Flac();
  options.numberFiles = true;
  options.addToAlbum = true;
  QStringList sideA;
  for (int i = 1; i <= 10; ++i) sideA << QString("Song %1").arg(i);
  CWavExporter first;
  first.SetFileOptions(options);
  ASSERT_EQ(Export(first, MakeTracks(std::vector<int>(10, 100)), "A", sideA, "B"), S_OK);
  const QString album = m_exports + "/A B";
  QStringList names = Entries(album);
  // Two-digit numbers make name order equal play order, so "10" sorts after "09".
  EXPECT_EQ(names.first(), "01 Song 1.flac");
  EXPECT_EQ(names.last(), "10 Song 10.flac");  // sorted by name, in play order

  // Side B joins side A: numbering and the total continue, nothing of side A changes.
  const QByteArray sideAFirst = [&] {
    // The bytes of side A's first file, compared again after side B is added.
    QFile f(album + "/01 Song 1.flac");
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  CWavExporter second;
  second.SetFileOptions(options);
  // Side B repeats "Song 1" and has a placeholder title; the number prefixes keep "11 Song 1"
  // apart from "01 Song 1".
  ASSERT_EQ(Export(second, MakeTracks({100, 100}), "A", {"Song 1", "<Unknown title>"}, "B"), S_OK);
  EXPECT_EQ(Entries(m_exports), QStringList{"A B"});
  names = Entries(album);
  ASSERT_EQ(names.size(), 12);
  EXPECT_EQ(names[10], "11 Song 1.flac");
  // The placeholder is named after its position in the album, 12, not its position on side B.
  EXPECT_EQ(names[11], "12 Track 12.flac");
  const auto comments = FlacComments(album + "/11 Song 1.flac");
  EXPECT_EQ(One(comments, "TRACKNUMBER"), "11");
  // The new files carry the album's total of 12, while side A's files keep their bytes unchanged,
  // as checked below.
  EXPECT_EQ(One(comments, "TRACKTOTAL"), "12");
  QFile f(album + "/01 Song 1.flac");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll() == sideAFirst);
  // Side B's tracks were numbered after the ten that were already there.
  EXPECT_EQ(second.LastExport().trackNumberOffset, 10);

  // Without the choice a new folder is made as always.
  CWavExporter third;
  // Default options, with neither numbering nor adding to the album: a new folder "A B 1".
  ASSERT_EQ(Export(third, MakeTracks({100}), "A", {"x"}, "B"), S_OK);
  EXPECT_EQ(Entries(m_exports), (QStringList{"A B", "A B 1"}));
}

}  // namespace
}  // namespace orlaquin
