/*
 * Exercises TClipboardX over a private in-memory backend in each test, so the shared clipboard
 * stays out of play. The first test follows text through the marker check into a stream, the
 * second follows whole sets of formats through replacement.
 */
#include "foundation/clipboard.h"

#include <gtest/gtest.h>

TEST(Clipboard, AnsiTextWithAMarker) {
  TClipboardX clip(std::make_unique<TMemoryClipboard>());
  const std::string marker = "$$$ LDIF Clipboard format $$$";
  // The stream starts with content so that a failed call can be seen to leave it alone.
  TMemoryStream stream(std::string("untouched"));
  EXPECT_FALSE(clip.GetAnsiTextIfStartsWith(marker, stream, false));  // empty clipboard
  EXPECT_EQ(stream.DataString(), "untouched");

  std::string text = marker + "dn: cn=x\r\n";
  clip.SetAnsiTextBuffer(text.c_str(), -1);
  ASSERT_TRUE(clip.GetAnsiTextIfStartsWith(marker, stream, false));
  EXPECT_EQ(stream.DataString(), "dn: cn=x\r\n");
  EXPECT_EQ(stream.GetPosition(), 0);
  ASSERT_TRUE(clip.GetAnsiTextIfStartsWith(marker, stream, true));
  EXPECT_EQ(stream.DataString(), text);

  // The extra byte is the string's terminating zero. Reading cuts the text there, so after the
  // marker nothing is left and the stream becomes empty.
  clip.SetAnsiTextBuffer(marker.c_str(), static_cast<int>(marker.size()) + 1);  // with its zero byte
  ASSERT_TRUE(clip.GetAnsiTextIfStartsWith(marker, stream, false));
  EXPECT_EQ(stream.GetSize(), 0);

  // Only "$$$ " is stored, which is shorter than the marker and must not match it.
  clip.SetAnsiTextBuffer("$$$ LDIF", 4);  // exactly ALen bytes
  TMemoryStream other(std::string("keep"));
  EXPECT_FALSE(clip.GetAnsiTextIfStartsWith(marker, other, true));
  EXPECT_EQ(other.DataString(), "keep");
  EXPECT_TRUE(clip.GetAnsiTextIfStartsWith("$$$ ", other, true));
  EXPECT_EQ(other.DataString(), "$$$ ");
}

TEST(Clipboard, SeveralFormatsAreReadByTypeAndReplacedTogether) {
  TClipboardX clip(std::make_unique<TMemoryClipboard>());
  std::string data;
  EXPECT_FALSE(clip.HasFormat("text/uri-list"));
  std::string binary("a\0b", 3);
  clip.SetFormats({{"text/uri-list", "file:///tmp/a\r\n"}, {"x-special/gnome-copied-files", "copy"},
                   {"application/x-pellam-binary", binary}, {"text/uri-list", "file:///tmp/b\r\n"}});
  // The repeated type keeps its first place in the order.
  EXPECT_EQ(clip.FormatTypes(),
            (std::vector<std::string>{"text/uri-list", "x-special/gnome-copied-files", "application/x-pellam-binary"}));
  ASSERT_TRUE(clip.GetFormat("text/uri-list", data));
  EXPECT_EQ(data, "file:///tmp/b\r\n");  // the later data of a type given twice
  ASSERT_TRUE(clip.GetFormat("application/x-pellam-binary", data));
  EXPECT_EQ(data, binary);
  EXPECT_FALSE(clip.GetFormat(kClipboardText, data));

  // 8-bit text replaces every other format, and new formats replace the text.
  clip.SetAnsiTextBuffer("hello", -1);
  EXPECT_EQ(clip.FormatTypes(), std::vector<std::string>{"text/plain"});
  ASSERT_TRUE(clip.GetFormat("text/plain", data));
  EXPECT_EQ(data, "hello");
  clip.SetFormats({});
  EXPECT_TRUE(clip.FormatTypes().empty());
  TMemoryStream stream;
  // Even an empty prefix fails here, because no "text/plain" format exists to compare with.
  EXPECT_FALSE(clip.GetAnsiTextIfStartsWith("", stream, true));
}
