#include "foundation/clipboard.h"

#include <gtest/gtest.h>

TEST(Clipboard, AnsiTextWithAMarker) {
  TClipboardX clip(std::make_unique<TMemoryClipboard>());
  const std::string marker = "$$$ LDIF Clipboard format $$$";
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

  clip.SetAnsiTextBuffer(marker.c_str(), static_cast<int>(marker.size()) + 1);  // with its zero byte
  ASSERT_TRUE(clip.GetAnsiTextIfStartsWith(marker, stream, false));
  EXPECT_EQ(stream.GetSize(), 0);

  clip.SetAnsiTextBuffer("$$$ LDIF", 4);  // exactly ALen bytes
  TMemoryStream other(std::string("keep"));
  EXPECT_FALSE(clip.GetAnsiTextIfStartsWith(marker, other, true));
  EXPECT_EQ(other.DataString(), "keep");
  EXPECT_TRUE(clip.GetAnsiTextIfStartsWith("$$$ ", other, true));
  EXPECT_EQ(other.DataString(), "$$$ ");
}
