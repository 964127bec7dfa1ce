// M3U and PLS playlists: entries in order, relative ones from the playlist's folder.

#include <gtest/gtest.h>

#include "TestWav.h"
#include "audio/Playlist.h"

namespace velmarond::audio {
namespace {

using namespace test;

TEST(Playlist, EntriesInOrder) {
  TempFolder folder("playlist");
  const std::string base = folder.Path.string() + "/";
  struct Case {
    const char* Name;
    std::string Text;
    std::vector<std::string> Entries;
  };
  const Case cases[] = {
      {"list.m3u", "#EXTM3U\n#EXTINF:3,One\none.mp3\r\n\n  sub/two.flac  \n/abs/three.ogg\n",
       {base + "one.mp3", base + "sub/two.flac", "/abs/three.ogg"}},
      {"bom.m3u8", "\xEF\xBB\xBFone.mp3\nfile:///music/My%20Song.flac\n", {base + "one.mp3", "/music/My Song.flac"}},
      {"list.PLS", "[playlist]\nFile1=one.mp3\nTitle1=One\nfile2=/abs/two.wav\nNumberOfEntries=2\nVersion=2\n",
       {base + "one.mp3", "/abs/two.wav"}},
      {"empty.m3u", "#EXTM3U\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(IsPlaylist(folder / c.Name));
    WriteFile(folder / c.Name, c.Text);
    auto entries = ReadPlaylist(folder / c.Name);
    ASSERT_TRUE(entries) << entries.GetError().Text;
    EXPECT_EQ(*entries, c.Entries);
  }
}

TEST(Playlist, WhatIsNotALocalFileIsRefused) {
  TempFolder folder("playlist-bad");
  WriteFile(folder / "net.m3u", "one.mp3\nhttp://radio.example/stream\n");
  auto entries = ReadPlaylist(folder / "net.m3u");
  ASSERT_FALSE(entries);
  EXPECT_NE(entries.GetError().Text.find("http://radio.example/stream"), std::string::npos);
  EXPECT_FALSE(ReadPlaylist(folder / "missing.m3u"));
  EXPECT_FALSE(IsPlaylist(folder / "song.mp3"));
}

}  // namespace
}  // namespace velmarond::audio
