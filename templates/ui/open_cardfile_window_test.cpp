#include "templates/ui/open_cardfile_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "config/config_db_items.h"
#include "config/config_items_test_support.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "templates/forms/named_lists.h"

namespace {

class OpenCardFile : public ConfigItemsTest {
protected:
  // A form named Name that carries one list "Kinds" of scope "shop".
  std::string Form(const std::u16string &Name) {
    TListData ld;
    ld.SetName(u"Kinds");
    ld.SetScope(u"shop");
    ld.SetRO(false);
    ld.AddFiled(u"code", 80, 60);
    ld.SetData(std::make_unique<TListColumns>(TListColumns{{u"A1", u"B2"}}));
    const std::string lists = Utf16ToUtf8(ld.SaveStructToStr() + u"\r\n" + ld.SaveDataToStr() + u"\r\n");
    TCardFile f;
    f.SetWStr(card_id::Name, Name);
    f.SetAStr(card_id::Html, "<html>form</html>");
    f.SetWStr(card_id::Lists, u"Kinds\u00a0shop\u00a0");
    f.SetAStr(card_id::ListsData, Base64Coder().EncodeStr(lists));
    TMemoryStream ms;
    f.SaveToStream(ms);
    return ms.DataString();
  }
  std::vector<std::u16string> StoredNames() {
    std::vector<std::u16string> out;
    for (int i = 0; i < GetConfigDB()->CardFileCount(); ++i) out.push_back(GetConfigDB()->GetCardFile(i)->GetWStr(1));
    return out;
  }
  void Load(Tfm_OpenAttachCardfile &W, const std::u16string &Name) {
    TMemoryStream ms(Form(Name));
    W.LoadStream(ms);
  }
};

// A received form of a stored name offers "Overwrite existing form"; cleared,
// the form can be renamed and stored beside the other; the lists go along.
TEST_F(OpenCardFile, StoredNameOffersOverwriteAndRenameStoresANewForm) {
  {
    Tfm_OpenAttachCardfile first;
    Load(first, u"Order");
    EXPECT_TRUE(first.cb_override->isHidden());
    EXPECT_TRUE(first.eNameW->isEnabled());
    EXPECT_EQ(first.m_lists->toPlainText(), QStringLiteral("Kinds ; shop"));
    first.Add();
    EXPECT_NE(first.savedId, 0xFFFFFFFFu);
  }
  EXPECT_EQ(StoredNames(), std::vector<std::u16string>{u"Order"});
  std::unique_ptr<TListData> kinds = TListDataIO().CreateLD(u"Kinds", u"shop");
  ASSERT_FALSE(kinds->Empty());
  EXPECT_EQ(*kinds->Data(), (TListColumns{{u"A1", u"B2"}}));

  Tfm_OpenAttachCardfile again;
  Load(again, u"Order");
  EXPECT_FALSE(again.cb_override->isHidden());
  EXPECT_TRUE(again.cb_override->isChecked());
  EXPECT_FALSE(again.eNameW->isEnabled());
  again.Add();  // overwrites the stored one
  EXPECT_EQ(StoredNames(), std::vector<std::u16string>{u"Order"});

  Tfm_OpenAttachCardfile renamed;
  Load(renamed, u"Order");
  renamed.cb_override->click();
  EXPECT_TRUE(renamed.eNameW->isEnabled());
  renamed.eNameW->setText(QStringLiteral("Order 2"));
  renamed.CheckExisting();
  EXPECT_TRUE(renamed.cb_override->isHidden());
  renamed.Add();
  EXPECT_EQ(StoredNames(), (std::vector<std::u16string>{u"Order", u"Order 2"}));
}

}  // namespace
