#!/usr/bin/env python3
"""Generates msgformat/charset_table_data.inc, the built-in charset table.

Each row gives the canonical MIME name, the other names, the name of the
display text and its default English text, the Windows charset of the same
repertoire, the charset's own code page, the ANSI code page of its script, the
flags (D multi-byte, W served by code pages, R recovery through the code page)
and the font charset.

Besides the rows the script chooses, for every row, the conversion tables that
serve it on this system: an ICU converter name ("icu:NAME") or a glibc iconv
name ("iconv:NAME"), probed with the command-line tools uconv and iconv. A row
for which neither tool knows any candidate gets no table; it is listed in the
generated file. Run it again after a change of the rows or of the ICU/glibc
versions:

    python3 scripts/gen-charset-table.py > msgformat/charset_table_data.inc
"""

import subprocess
import sys

# (ID, other names, LngID, default display text, WCharSet, WCP, CP, flags, Script)
ROWS = [
    ('us-ascii', (), 'CSet_usasciilocal', 'Windows Default', '', 0, 0, 'W', 1),  # 0
    ('ASMO-708', (), 'CSet_ASMO708', 'Arabic (ASMO 708)', 'windows-1256', 708, 1256, 'D', 178),  # 1
    ('DOS-720', (), 'CSet_DOS720', 'Arabic (DOS)', 'windows-1256', 720, 1256, 'D', 178),  # 2
    ('iso-8859-6', ('arabic', 'csISOLatinArabic', 'ECMA-114', 'ISO_8859-6', 'ISO8859-6', 'ISO_8859-6:1987', 'iso-ir-127', 'ASMO-708', 'CP28596'), 'CSet_iso88596', 'Arabic (ISO)', 'windows-1256', 28596, 1256, 'D', 178),  # 3
    ('macarabic', ('x-mac-arabic', 'mac-arabic'), 'CSet_xmacarabic', 'Arabic (Mac)', 'windows-1256', 10004, 1256, 'D', 178),  # 4
    ('windows-1256', ('cp1256', 'cp-1256'), 'CSet_windows1256', 'Arabic (Windows)', 'windows-1256', 1256, 1256, 'DW', 178),  # 5
    ('ibm775', ('CP500',), 'CSet_ibm775', 'Baltic (DOS)', 'windows-1257', 775, 1257, '', 186),  # 6
    ('iso-8859-4', ('csISOLatin4', 'ISO_8859-4', 'ISO8859-4', 'ISO_8859-4:1988', 'iso-ir-110', 'l4', 'latin4', 'CP28594'), 'CSet_iso88594', 'Baltic (Old ISO)', 'windows-1257', 28594, 1257, '', 186),  # 7
    ('iso-8859-13', ('ISO8859-13', 'ISO_8859-13:1998'), 'CSet_iso8859_13', 'Baltic (ISO)', 'windows-1257', 28603, 1257, '', 186),  # 8
    ('windows-1257', ('CP1257', 'cp-1257'), 'CSet_windows1257', 'Baltic (Windows)', 'windows-1257', 1257, 1257, 'W', 186),  # 9
    ('ibm852', ('cp852',), 'CSet_ibm852', 'Central European (DOS)', 'windows-1250', 852, 1250, '', 238),  # 10
    ('iso-8859-2', ('csISOLatin2', 'iso_8859-2', 'iso_8859-2:1987', 'iso8859-2', 'iso-ir-101', 'l2', 'latin2', 'ISO8859_2', 'CP28592'), 'CSet_iso88592', 'Central European (ISO)', 'windows-1250', 28592, 1250, '', 238),  # 11
    ('maccentraleurope', ('x-mac-ce',), 'CSet_xmacce', 'Central European (Mac)', 'windows-1250', 10029, 1250, '', 238),  # 12
    ('windows-1250', ('x-cp1250', 'cp1250', 'cp-1250'), 'CSet_windows1250', 'Central European (Windows)', 'windows-1250', 1250, 1250, 'W', 238),  # 13
    ('cp936', ('windows-936', 'ms936', 'gb936'), 'CSet_windows936', 'Chinese Simplified (CP936)', '', 936, 936, 'D', 134),  # 14
    ('EUC-CN', ('x-euc-cn',), 'CSet_EUCCN', 'Chinese Simplified (EUC)', 'gb2312', 51936, 936, 'DR', 134),  # 15
    ('gb2312', ('chinese', 'CN-GB', 'csGB2312', 'csGB231280', 'csISO58GB231280', 'GB_2312-80', 'GB231280', 'GB2312-80', 'GBK', 'iso-ir-58'), 'CSet_gb2312', 'Chinese Simplified (GB2312)', 'gb2312', 936, 936, 'DR', 134),  # 16
    ('gb18030', ('gb-18030', 'csgb18030'), 'CSet_gb18030', 'Chinese (GB18030)', 'gb18030', 54936, 54936, 'DR', 134),  # 17
    ('hz-gb-2312', (), 'CSet_hzgb2312', 'Chinese Simplified (HZ)', 'gb2312', 52936, 936, 'D', 134),  # 18
    ('x-mac-chinesesimp', (), 'CSet_xmacchinesesimp', 'Chinese Simplified (Mac)', 'gb2312', 10008, 936, 'D', 134),  # 19
    ('big5', ('cn-big5', 'csbig5', 'x-x-big5'), 'CSet_big5', 'Chinese Traditional (Big5)', 'big5', 950, 950, 'DR', 136),  # 20
    ('CP950', (), 'CSet_CP950', 'Chinese Traditional (CP950)', 'big5', 950, 950, 'D', 136),  # 21
    ('big5-2003', (), 'CSet_big52003', 'Chinese Traditional (Big5-2003)', 'big5', 950, 950, 'D', 136),  # 22
    ('BIG5-HKSCS', (), 'CSet_BIG5-HKSCS', 'Chinese Traditional (Big5-HKSCS)', 'big5', 950, 950, 'D', 136),  # 23
    ('x-Chinese-CNS', (), 'CSet_xChineseCNS', 'Chinese Traditional (CNS)', 'big5', 20000, 950, 'D', 136),  # 24
    ('x-Chinese-Eten', (), 'CSet_xChineseEten', 'Chinese Traditional (Eten)', 'big5', 20002, 950, 'D', 136),  # 25
    ('x-mac-chinesetrad', (), 'CSet_xmacchinesetrad', 'Chinese Traditional (Mac)', 'big5', 10002, 950, 'D', 136),  # 26
    ('cp866', ('ibm866', 'rus866'), 'CSet_cp866', 'Cyrillic (DOS)', 'windows-1251', 866, 1251, '', 204),  # 27
    ('iso-8859-5', ('csISOLatin5', 'csISOLatinCyrillic', 'cyrillic', 'ISO_8859-5', 'ISO8859-5', 'ISO_8859-5:1988', 'iso-ir-144', 'l5', 'CP28595'), 'CSet_iso88595', 'Cyrillic (ISO)', 'windows-1251', 28595, 1251, '', 204),  # 28
    ('koi8-r', ('csKOI8R', 'koi', 'koi8', 'koi8r', 'koi8_r'), 'CSet_koi8r', 'Cyrillic (KOI8-R)', 'windows-1251', 20866, 1251, '', 204),  # 29
    ('koi8-u', ('koi8-ru',), 'CSet_koi8u', 'Cyrillic (KOI8-U)', 'windows-1251', 21866, 1251, '', 204),  # 30
    ('maccyrillic', ('x-mac-cyrillic', 'mac-cyrillic'), 'CSet_xmaccyrillic', 'Cyrillic (Mac)', 'windows-1251', 10007, 1251, '', 204),  # 31
    ('windows-1251', ('x-cp1251', 'cp1251', 'cp-1251'), 'CSet_windows1251', 'Cyrillic (Windows)', 'windows-1251', 1251, 1251, 'W', 204),  # 32
    ('x-Europa', ('Europa',), 'CSet_xEuropa', 'Europa', 'windows-1252', 29001, 1252, 'D', 0),  # 33
    ('x-IA5-German', (), 'CSet_xIA5German', 'German (IA5)', 'windows-1252', 20106, 1252, 'D', 0),  # 34
    ('ibm737', (), 'CSet_ibm737', 'Greek (DOS)', 'windows-1253', 737, 1253, '', 161),  # 35
    ('iso-8859-7', ('csISOLatinGreek', 'ECMA-118', 'ELOT_928', 'greek', 'greek8', 'ISO8859-7', 'ISO_8859-7', 'ISO_8859-7:1987', 'ISO_8859-7:2003', 'iso-ir-126', 'CP28597'), 'CSet_iso88597', 'Greek (ISO)', 'windows-1253', 28597, 1253, '', 161),  # 36
    ('macgreek', ('x-mac-greek', 'mac-greek'), 'CSet_xmacgreek', 'Greek (Mac)', 'windows-1253', 10006, 1253, '', 161),  # 37
    ('windows-1253', ('cp1253', 'cp-1253'), 'CSet_windows1253', 'Greek (Windows)', 'windows-1253', 1253, 1253, 'W', 161),  # 38
    ('ibm869', (), 'CSet_ibm869', 'Greek, Modern (DOS)', 'windows-1253', 869, 1253, 'W', 161),  # 39
    ('cp862', ('DOS-862',), 'CSet_DOS862', 'Hebrew (DOS)', 'windows-1255', 862, 1255, '', 177),  # 40
    ('iso-8859-8-i', ('logical',), 'CSet_iso88598i', 'Hebrew (ISO-Logical)', 'windows-1255', 38598, 1255, 'W', 177),  # 41
    ('iso-8859-8', ('csISOLatinHebrew', 'hebrew', 'ISO_8859-8', 'ISO8859-8', 'ISO_8859-8:1988', 'ISO-8859-8', 'iso-ir-138', 'visual', 'CP28598', 'CP38598'), 'CSet_iso88598', 'Hebrew (ISO-Visual)', 'windows-1255', 28598, 1255, '', 177),  # 42
    ('machebrew', ('x-mac-hebrew', 'mac-hebrew'), 'CSet_xmachebrew', 'Hebrew (Mac)', 'windows-1255', 10005, 1255, '', 177),  # 43
    ('windows-1255', ('cp1255', 'cp-1255'), 'CSet_windows1255', 'Hebrew (Windows)', 'windows-1255', 1255, 1255, 'W', 177),  # 44
    ('x-EBCDIC-Arabic', ('EBCDIC-Arabic',), 'CSet_xEBCDICArabic', 'IBM EBCDIC (Arabic)', 'windows-1256', 20420, 1256, 'W', 178),  # 45
    ('x-EBCDIC-CyrillicRussian', ('EBCDIC-CyrillicRussian',), 'CSet_xEBCDICCyrillicRussian', 'IBM EBCDIC (Cyrillic Russian)', 'windows-1251', 20880, 1251, 'W', 204),  # 46
    ('x-EBCDIC-CyrillicSerbianBulgarian', ('EBCDIC-CyrillicSerbianBulgarian',), 'CSet_xEBCDICCyrillicSerbianBulgarian', 'IBM EBCDIC (Cyrillic Serbian-Bulgarian)', 'windows-1251', 21025, 1251, 'W', 204),  # 47
    ('x-EBCDIC-DenmarkNorway', ('EBCDIC-DenmarkNorway',), 'CSet_xEBCDICDenmarkNorway', 'IBM EBCDIC (Denmark-Norway)', 'windows-1252', 20277, 1252, 'W', 0),  # 48
    ('x-ebcdic-denmarknorway-euro', ('ebcdic-denmarknorway-euro',), 'CSet_xebcdicdenmarknorwayeuro', 'IBM EBCDIC (Denmark-Norway-Euro)', 'windows-1252', 1142, 1252, 'W', 0),  # 49
    ('x-EBCDIC-FinlandSweden', ('EBCDIC-FinlandSweden',), 'CSet_xEBCDICFinlandSweden', 'IBM EBCDIC (Finland-Sweden)', 'windows-1252', 20278, 1252, 'W', 0),  # 50
    ('x-ebcdic-finlandsweden-euro', ('ebcdic-finlandsweden-euro',), 'CSet_xebcdicfinlandswedeneuro', 'IBM EBCDIC (Finland-Sweden-Euro)', 'windows-1252', 1143, 1252, 'W', 0),  # 51
    ('x-ebcdic-france-euro', (), 'CSet_xebcdicfranceeuro', 'IBM EBCDIC (France-Euro)', 'windows-1252', 1147, 1252, 'W', 0),  # 52
    ('x-EBCDIC-Germany', ('EBCDIC-Germany',), 'CSet_xEBCDICGermany', 'IBM EBCDIC (Germany)', 'windows-1252', 20273, 1252, 'W', 0),  # 53
    ('x-ebcdic-germany-euro', ('ebcdic-germany-euro',), 'CSet_xebcdicgermanyeuro', 'IBM EBCDIC (Germany-Euro)', 'windows-1252', 1141, 1252, 'W', 0),  # 54
    ('x-EBCDIC-GreekModern', ('EBCDIC-GreekModern',), 'CSet_xEBCDICGreekModern', 'IBM EBCDIC (Greek Modern)', 'windows-1253', 875, 1253, 'W', 161),  # 55
    ('x-EBCDIC-Greek', (), 'CSet_xEBCDICGreek', 'IBM EBCDIC (Greek)', 'windows-1253', 20423, 1253, 'W', 161),  # 56
    ('x-EBCDIC-Hebrew', ('EBCDIC-Hebrew',), 'CSet_xEBCDICHebrew', 'IBM EBCDIC (Hebrew)', 'windows-1255', 20424, 1255, 'W', 177),  # 57
    ('x-EBCDIC-Icelandic', ('EBCDIC-Icelandic',), 'CSet_xEBCDICIcelandic', 'IBM EBCDIC (Icelandic)', 'windows-1252', 20871, 1252, 'W', 0),  # 58
    ('x-ebcdic-icelandic-euro', ('ebcdic-icelandic-euro',), 'CSet_xebcdicicelandiceuro', 'IBM EBCDIC (Icelandic-Euro)', 'windows-1252', 1149, 1252, 'W', 0),  # 59
    ('x-ebcdic-international-euro', ('ebcdic-international-euro',), 'CSet_xebcdicinternationaleuro', 'IBM EBCDIC (International-Euro)', 'windows-1252', 1148, 1252, 'W', 0),  # 60
    ('x-EBCDIC-Italy', ('EBCDIC-Italy',), 'CSet_xEBCDICItaly', 'IBM EBCDIC (Italy)', 'windows-1252', 20280, 1252, 'W', 0),  # 61
    ('x-ebcdic-italy-euro', ('ebcdic-italy-euro',), 'CSet_xebcdicitalyeuro', 'IBM EBCDIC (Italy-Euro)', 'windows-1252', 1144, 1252, 'W', 0),  # 62
    ('x-EBCDIC-JapaneseAndKana', ('EBCDIC-JapaneseAndKana',), 'CSet_xEBCDICJapaneseAndKana', 'IBM EBCDIC (Japanese and Japanese Katakana)', 'shift_jis', 50930, 932, 'D', 128),  # 63
    ('x-EBCDIC-JapaneseAndJapaneseLatin', ('EBCDIC-JapaneseAndJapaneseLatin',), 'CSet_xEBCDICJapaneseAndJapaneseLatin', 'IBM EBCDIC (Japanese and Japanese-Latin)', 'shift_jis', 50939, 932, 'D', 128),  # 64
    ('x-EBCDIC-JapaneseAndUSCanada', ('EBCDIC-JapaneseAndUSCanada',), 'CSet_xEBCDICJapaneseAndUSCanada', 'IBM EBCDIC (Japanese and US-Canada)', 'shift_jis', 50931, 932, 'D', 128),  # 65
    ('x-EBCDIC-JapaneseKatakana', (), 'CSet_xEBCDICJapaneseKatakana', 'IBM EBCDIC (Japanese katakana)', 'shift_jis', 20290, 932, 'D', 128),  # 66
    ('x-EBCDIC-KoreanAndKoreanExtended', (), 'CSet_xEBCDICKoreanAndKoreanExtended', 'IBM EBCDIC (Korean and Korean Extended)', 'ks_c_5601-1987', 50933, 949, 'D', 129),  # 67
    ('x-EBCDIC-KoreanExtended', (), 'CSet_xEBCDICKoreanExtended', 'IBM EBCDIC (Korean Extended)', 'ks_c_5601-1987', 20833, 949, 'D', 129),  # 68
    ('CP870', (), 'CSet_CP870', 'IBM EBCDIC (Multilingual Latin-2)', 'windows-1250', 870, 1250, 'W', 238),  # 69
    ('x-EBCDIC-SimplifiedChinese', ('EBCDIC-SimplifiedChinese',), 'CSet_xEBCDICSimplifiedChinese', 'IBM EBCDIC (Simplified Chinese)', 'gb2312', 50935, 936, 'D', 134),  # 70
    ('X-EBCDIC-Spain', ('EBCDIC-Spain',), 'CSet_XEBCDICSpain', 'IBM EBCDIC (Spain)', 'windows-1252', 20284, 1252, 'W', 0),  # 71
    ('x-ebcdic-spain-euro', ('ebcdic-spain-euro',), 'CSet_xebcdicspaineuro', 'IBM EBCDIC (Spain-Euro)', 'windows-1252', 1145, 1252, 'W', 0),  # 72
    ('x-EBCDIC-Thai', (), 'CSet_xEBCDICThai', 'IBM EBCDIC (Thai)', 'windows-874', 20838, 874, 'W', 222),  # 73
    ('x-EBCDIC-TraditionalChinese', ('EBCDIC-TraditionalChinese',), 'CSet_xEBCDICTraditionalChinese', 'IBM EBCDIC (Traditional Chinese)', 'big5', 50937, 950, 'D', 136),  # 74
    ('CP1026', (), 'CSet_CP1026', 'IBM EBCDIC (Turkish Latin-5)', 'windows-1254', 1026, 1254, 'W', 162),  # 75
    ('x-EBCDIC-Turkish', ('EBCDIC-Turkish',), 'CSet_xEBCDICTurkish', 'IBM EBCDIC (Turkish)', 'windows-1254', 20905, 1254, '', 162),  # 76
    ('x-EBCDIC-UK', ('EBCDIC-UK',), 'CSet_xEBCDICUK', 'IBM EBCDIC (UK)', 'windows-1252', 20285, 1252, 'W', 0),  # 77
    ('x-ebcdic-uk-euro', ('ebcdic-uk-euro',), 'CSet_xebcdicukeuro', 'IBM EBCDIC (UK-Euro)', 'windows-1252', 1146, 1252, 'W', 0),  # 78
    ('ebcdic-cp-us', (), 'CSet_ebcdiccpus', 'IBM EBCDIC (US-Canada)', 'windows-1252', 37, 1252, 'W', 0),  # 79
    ('x-ebcdic-cp-us-euro', ('ebcdic-cp-us-euro',), 'CSet_xebcdiccpuseuro', 'IBM EBCDIC (US-Canada-Euro)', 'windows-1252', 1140, 1252, 'W', 0),  # 80
    ('ibm861', (), 'CSet_ibm861', 'Icelandic (DOS)', 'windows-1252', 861, 1252, 'W', 0),  # 81
    ('maciceland', ('x-mac-icelandic', 'mac-icelandic'), 'CSet_xmacicelandic', 'Icelandic (Mac)', 'windows-1252', 10079, 1252, 'W', 0),  # 82
    ('x-iscii-as', ('iscii-as',), 'CSet_xisciias', 'ISCII Assamese', 'windows-57006', 57006, 57006, 'DW', 1),  # 83
    ('x-iscii-be', ('iscii-be',), 'CSet_xisciibe', 'ISCII Bengali', 'windows-57003', 57003, 57003, 'DW', 1),  # 84
    ('x-iscii-de', ('iscii-de',), 'CSet_xisciide', 'ISCII Devanagari', 'windows-57002', 57002, 57002, 'DW', 1),  # 85
    ('x-iscii-gu', ('iscii-gu',), 'CSet_xisciigu', 'ISCII Gujarathi', 'windows-57010', 57010, 57010, 'DW', 1),  # 86
    ('x-iscii-ka', ('iscii-ka',), 'CSet_xisciika', 'ISCII Kannada', 'windows-57008', 57008, 57008, 'DW', 1),  # 87
    ('x-iscii-ma', ('iscii-ma',), 'CSet_xisciima', 'ISCII Malayalam', 'windows-57009', 57009, 57009, 'DW', 1),  # 88
    ('x-iscii-or', ('iscii-or',), 'CSet_xisciior', 'ISCII Oriya', 'windows-57007', 57007, 57007, 'DW', 1),  # 89
    ('x-iscii-pa', ('iscii-pa',), 'CSet_xisciipa', 'ISCII Panjabi', 'windows-57011', 57011, 57011, 'DW', 1),  # 90
    ('x-iscii-ta', ('iscii-ta',), 'CSet_xisciita', 'ISCII Tamil', 'windows-57004', 57004, 57004, 'DW', 1),  # 91
    ('x-iscii-te', ('iscii-te',), 'CSet_xisciite', 'ISCII Telugu', 'windows-57005', 57005, 57005, 'DW', 1),  # 92
    ('euc-jp', ('euc_jp', 'csEUCPkdFmtJapanese', 'Extended_UNIX_Code_Packed_Format_for_Japanese', 'x-euc', 'x-euc-jp'), 'CSet_eucjp', 'Japanese (EUC)', '', 51932, 932, 'DR', 128),  # 93
    ('euc-jisx0213', ('EUC-JIS-2004',), 'CSet_eucjisx0213', 'Japanese (EUC-JIS X 0213)', '', 51932, 932, 'D', 128),  # 94
    ('iso-2022-cn', (), 'CSet_iso2022cn', 'Chinese (ISO-2022-CN)', '', 50220, 932, 'D', 136),  # 95
    ('iso-2022-cn-ext', (), 'CSet_iso2022cn_ext', 'Chinese (ISO-2022-CN-EXT)', '', 50220, 932, 'D', 136),  # 96
    ('iso-2022-jp', ('_iso-2022-jp$SIO', 'csISO2022JP', '_iso-2022-jp', '_ISO-2022-JP$ESC'), 'CSet_iso2022jp', 'Japanese (ISO-2022-JP)', 'Shift_JIS', 50220, 932, 'DR', 128),  # 97
    ('iso-2022-jp-1', (), 'CSet_iso2022jp1', 'Japanese (ISO-2022-JP-1)', 'Shift_JIS', 50220, 932, 'DR', 128),  # 98
    ('iso-2022-jp-2', ('csISO2022JP2',), 'CSet_iso2022jp2', 'Japanese (ISO-2022-JP-2)', 'Shift_JIS', 50220, 932, 'DR', 128),  # 99
    ('iso-2022-jp-3', ('ISO-2022-JP-2004',), 'CSet_iso2022jp3', 'Japanese (ISO-2022-JP-3)', 'Shift_JIS', 50220, 932, 'DR', 128),  # 100
    ('x-mac-japanese', ('mac-japanese',), 'CSet_xmacjapanese', 'Japanese (Mac)', 'shift_jis', 10001, 932, 'D', 128),  # 101
    ('shift_jis', ('csShiftJIS', 'csWindows31J', 'ms_Kanji', 'shift-jis', 'x-ms-cp932', 'x-sjis', 'CP932', 'Windows-932'), 'CSet_shift_jis', 'Japanese (Shift-JIS)', 'shift_jis', 932, 932, 'DR', 128),  # 102
    ('shift_jisx0213', ('SHIFT_JIS-2004',), 'CSet_shift_jisx0213', 'Japanese (Shift-JIS X 0213)', 'shift_jis', 932, 932, 'D', 128),  # 103
    ('ks_c_5601-1987', ('csKSC56011987', 'euc-kr', 'iso-ir-149', 'korean', 'ks_c_5601', 'ks_c_5601_1987', 'ks_c_5601-1989', 'KSC_5601', 'KSC5601'), 'CSet_ks_c_56011987', 'Korean', 'ks_c_5601-1987', 949, 949, 'DR', 129),  # 104
    ('euc-kr', ('csEUCKR',), 'CSet_euckr', 'Korean (EUC)', 'ks_c_5601-1987', 51949, 949, 'D', 129),  # 105
    ('CP949', (), 'CSet_CP949', 'Korean (CP949)', 'ks_c_5601-1987', 949, 949, 'D', 129),  # 106
    ('iso-2022-kr', ('csISO2022KR',), 'CSet_iso2022kr', 'Korean (ISO)', 'ks_c_5601-1987', 50225, 949, 'D', 129),  # 107
    ('Johab', (), 'CSet_Johab', 'Korean (Johab)', 'Johab', 1361, 1361, 'D', 130),  # 108
    ('x-mac-korean', (), 'CSet_xmackorean', 'Korean (Mac)', 'ks_c_5601-1987', 10003, 949, 'D', 129),  # 109
    ('iso-8859-3', ('csISOLatin3', 'Latin3', 'ISO_8859-3', 'ISO8859-3', 'ISO_8859-3:1988', 'iso-ir-109', 'L3', 'CP28593'), 'CSet_iso88593', 'Latin 3 (ISO)', 'windows-1254', 28593, 1254, '', 162),  # 110
    ('iso-8859-15', ('Latin9', 'ISO_8859-15', 'ISO8859-15', 'L9', 'LATIN-9', 'ISO_8859-15:1998', 'CP28605'), 'CSet_iso885915', 'Latin 9 (ISO)', 'windows-1252', 28605, 1252, '', 0),  # 111
    ('iso-8859-16', ('ISO_8859-16', 'ISO8859-16', 'ISO_8859-16:2001', 'ISO-IR-226', 'LATIN10', 'l10'), 'CSet_iso885916', 'Latin/16 (ISO)', 'windows-1252', 0, 0, '', 1),  # 112
    ('x-IA5-Norwegian', (), 'CSet_xIA5Norwegian', 'Norwegian (IA5)', 'windows-1252', 20108, 1252, '', 0),  # 113
    ('IBM437', ('437', 'cp437', 'csPC8', 'CodePage437'), 'CSet_IBM437', 'OEM United States', 'windows-1252', 437, 1252, '', 0),  # 114
    ('x-IA5-Swedish', (), 'CSet_xIA5Swedish', 'Swedish (IA5)', 'windows-1252', 20107, 1252, '', 0),  # 115
    ('windows-874', ('DOS-874', 'TIS-620', 'cp874', 'cp-874'), 'CSet_windows874', 'Thai (Windows)', 'windows-874', 874, 874, 'W', 222),  # 116
    ('ibm857', (), 'CSet_ibm857', 'Turkish (DOS)', 'windows-1254', 857, 1254, '', 162),  # 117
    ('iso-8859-9', ('csISO', 'Latin5', 'ISO_8859-9', 'ISO8859-9', 'ISO_8859-9:1989', 'iso-ir-148', 'L5', 'CP28599'), 'CSet_iso88599', 'Turkish (ISO)', 'windows-1254', 28599, 1254, '', 162),  # 118
    ('iso-8859-10', ('ISO-8859-10', 'ISO_8859-10', 'ISO8859-10', 'ISO_8859-10:1992', 'ISO-IR-157', 'LATIN6', 'L6', 'csISOLatin6'), 'CSet_iso885910', 'Nordic (ISO)', '', 0, 0, '', 1),  # 119
    ('iso-8859-11', ('ISO-8859-11', 'ISO8859-11', 'ISO_8859-11'), 'CSet_iso885911', 'Latin/Thai (ISO)', '', 0, 0, '', 1),  # 120
    ('iso-8859-13', ('ISO-8859-13', 'ISO_8859-13', 'ISO8859-13', 'ISO-IR-179', 'LATIN7', 'L7', 'IBM-921'), 'CSet_iso885913', 'Baltic (ISO-8859-13)', '', 0, 0, '', 1),  # 121
    ('x-mac-turkish', (), 'CSet_xmacturkish', 'Turkish (Mac)', 'windows-1254', 10081, 1254, '', 162),  # 122
    ('windows-1254', ('ISO_8859-9', 'ISO8859-9', 'ISO_8859-9:1989', 'iso-8859-9', 'iso-ir-148', 'latin5', 'cp1254', 'cp-1254'), 'CSet_windows1254', 'Turkish (Windows)', 'windows-1254', 1254, 1254, 'W', 162),  # 123
    ('unicode', ('utf-16', 'cp-1200', 'cp1200'), 'CSet_unicode', 'Unicode', 'ucs2-le', 1200, 1200, 'DW', 1),  # 124
    ('unicodeFFFE', (), 'CSet_unicodeFFFE', 'Unicode (Big-Endian)', 'ucs2-be', 1201, 1201, 'D', 1),  # 125
    ('utf-7', ('csUnicode11UTF7', 'unicode-1-1-utf-7', 'x-unicode-2-0-utf-7', 'utf7', 'CP65000'), 'CSet_utf7', 'Unicode (UTF-7)', 'ucs2-le', 65000, 1200, 'D', 1),  # 126
    ('utf-8', ('unicode-1-1-utf-8', 'unicode-2-0-utf-8', 'x-unicode-2-0-utf-8', 'utf8', 'CP65001'), 'CSet_utf8', 'Unicode (UTF-8)', 'ucs2-le', 65001, 1200, 'DW', 1),  # 127
    ('ascii', ('ANSI_X3.4-1968', 'ANSI_X3.4-1986', 'cp367', 'csASCII', 'IBM367', 'ISO_646.irv:1991', 'ISO646-US', 'iso-ir-6us'), 'CSet_usascii', 'US-ASCII', '', 20127, 1252, '', 0),  # 128
    ('windows-1258', ('cp1258', 'cp-1258'), 'CSet_windows1258', 'Vietnamese (Windows)', 'windows-1258', 1258, 1258, '', 163),  # 129
    ('ibm850', (), 'CSet_ibm850', 'Western European (DOS)', 'windows-1252', 850, 1252, '', 0),  # 130
    ('windows-1252', ('win1252', 'windows1252', 'cp1252', 'cp-1252'), 'CSET_Windows_1252', 'Western European (Windows)', 'windows-1252', 1252, 1252, 'W', 0),  # 131
    ('x-IA5', (), 'CSet_xIA5', 'Western European (IA5)', 'windows-1252', 20105, 1252, 'W', 0),  # 132
    ('iso-8859-1', ('cp819', 'csISO', 'Latin1', 'ibm819', 'iso_8859-1', 'iso_8859-1:1987', 'iso8859-1', 'iso-ir-100', 'L1', 'ANSI_X3.4-1968', 'ANSI_X3.4-1986', 'ascii', 'cp367', 'csASCII', 'IBM367', 'ISO_646.irv:1991', 'ISO646-US', 'iso-8859-1', 'iso-ir-6', 'us', 'x-ansi', 'CP28591', 'csISOLatin1'), 'CSet_iso88591', 'Western European (ISO)', 'windows-1252', 28591, 1252, '', 0),  # 133
    ('macintosh', (), 'CSet_macintosh', 'Western European (Mac)', 'windows-1252', 10000, 1252, '', 0),  # 134

]

# Candidate tables of the rows whose names the tools do not know, or know as
# another table than the row's code page; tried before the row's own names.
OVERRIDES = {
    'DOS-720': ['icu:ibm-720'],
    'ibm775': ['icu:ibm-775', 'iconv:IBM775'],
    'maccentraleurope': ['icu:x-mac-ce'],
    'cp936': ['icu:windows-936', 'iconv:CP936'],
    'CP950': ['icu:windows-950', 'iconv:CP950'],
    'big5': ['icu:windows-950', 'iconv:BIG5'],
    'maccyrillic': ['icu:x-mac-cyrillic', 'iconv:MAC-CYRILLIC'],
    'x-IA5-German': ['iconv:ISO646-DE'],
    'x-IA5-Norwegian': ['iconv:ISO646-NO'],
    'x-IA5-Swedish': ['iconv:ISO646-SE'],
    'ibm737': ['icu:ibm-737', 'iconv:IBM737'],
    'macgreek': ['icu:x-mac-greek'],
    'ibm869': ['icu:ibm-869', 'iconv:IBM869'],
    'cp862': ['icu:ibm-862', 'iconv:IBM862'],
    'x-EBCDIC-Arabic': ['icu:ibm-420', 'iconv:IBM420'],
    'x-EBCDIC-CyrillicRussian': ['icu:ibm-880', 'iconv:IBM880'],
    'x-EBCDIC-CyrillicSerbianBulgarian': ['icu:ibm-1025', 'iconv:IBM1025'],
    'x-EBCDIC-DenmarkNorway': ['icu:ibm-277', 'iconv:IBM277'],
    'x-ebcdic-denmarknorway-euro': ['icu:ibm-1142', 'iconv:IBM1142'],
    'x-EBCDIC-FinlandSweden': ['icu:ibm-278', 'iconv:IBM278'],
    'x-ebcdic-finlandsweden-euro': ['icu:ibm-1143', 'iconv:IBM1143'],
    'x-ebcdic-france-euro': ['icu:ibm-1147', 'iconv:IBM1147'],
    'x-EBCDIC-Germany': ['icu:ibm-273', 'iconv:IBM273'],
    'x-ebcdic-germany-euro': ['icu:ibm-1141', 'iconv:IBM1141'],
    'x-EBCDIC-GreekModern': ['icu:ibm-875', 'iconv:IBM875'],
    'x-EBCDIC-Greek': ['icu:ibm-423', 'iconv:IBM423'],
    'x-EBCDIC-Hebrew': ['icu:ibm-424', 'iconv:IBM424'],
    'x-EBCDIC-Icelandic': ['icu:ibm-871', 'iconv:IBM871'],
    'x-ebcdic-icelandic-euro': ['icu:ibm-1149', 'iconv:IBM1149'],
    'x-ebcdic-international-euro': ['icu:ibm-1148', 'iconv:IBM1148'],
    'x-EBCDIC-Italy': ['icu:ibm-280', 'iconv:IBM280'],
    'x-ebcdic-italy-euro': ['icu:ibm-1144', 'iconv:IBM1144'],
    'x-EBCDIC-JapaneseAndKana': ['icu:ibm-930', 'iconv:IBM930'],
    'x-EBCDIC-JapaneseAndJapaneseLatin': ['icu:ibm-939', 'iconv:IBM939'],
    'x-EBCDIC-JapaneseAndUSCanada': ['icu:ibm-931'],
    'x-EBCDIC-JapaneseKatakana': ['icu:ibm-290', 'iconv:IBM290'],
    'x-EBCDIC-KoreanAndKoreanExtended': ['icu:ibm-933', 'iconv:IBM933'],
    'x-EBCDIC-KoreanExtended': ['icu:ibm-833', 'iconv:IBM833'],
    'CP870': ['icu:ibm-870', 'iconv:IBM870'],
    'x-EBCDIC-SimplifiedChinese': ['icu:ibm-935', 'iconv:IBM935'],
    'X-EBCDIC-Spain': ['icu:ibm-284', 'iconv:IBM284'],
    'x-ebcdic-spain-euro': ['icu:ibm-1145', 'iconv:IBM1145'],
    'x-EBCDIC-Thai': ['icu:ibm-838', 'iconv:IBM838'],
    'x-EBCDIC-TraditionalChinese': ['icu:ibm-937', 'iconv:IBM937'],
    'CP1026': ['icu:ibm-1026', 'iconv:IBM1026'],
    'x-EBCDIC-Turkish': ['icu:ibm-905', 'iconv:IBM905'],
    'x-EBCDIC-UK': ['icu:ibm-285', 'iconv:IBM285'],
    'x-ebcdic-uk-euro': ['icu:ibm-1146', 'iconv:IBM1146'],
    'ebcdic-cp-us': ['icu:ibm-37', 'iconv:IBM037'],
    'x-ebcdic-cp-us-euro': ['icu:ibm-1140', 'iconv:IBM1140'],
    'ibm861': ['icu:ibm-861', 'iconv:IBM861'],
    'maciceland': ['iconv:MAC-IS'],
    'euc-jisx0213': ['iconv:EUC-JISX0213'],
    'iso-2022-jp-3': ['iconv:ISO-2022-JP-3'],
    'shift_jisx0213': ['iconv:SHIFT_JISX0213'],
    'CP949': ['icu:windows-949', 'iconv:CP949'],
    'ks_c_5601-1987': ['icu:windows-949', 'iconv:CP949'],
    'Johab': ['iconv:JOHAB'],
    'x-mac-turkish': ['icu:x-mac-turkish'],
    'IBM437': ['icu:ibm-437', 'iconv:IBM437'],
    'ibm857': ['icu:ibm-857', 'iconv:IBM857'],
    'ibm850': ['icu:ibm-850', 'iconv:IBM850'],
    'unicode': ['icu:UTF-16', 'iconv:UTF-16'],
    'unicodeFFFE': ['icu:UTF-16BE', 'iconv:UTF-16BE'],
    'utf-7': ['icu:UTF-7', 'iconv:UTF-7'],
    'utf-8': ['icu:UTF-8', 'iconv:UTF-8'],
    'ascii': ['icu:US-ASCII', 'iconv:ASCII'],
    'us-ascii': ['icu:US-ASCII', 'iconv:ASCII'],
    'macintosh': ['icu:macintosh', 'iconv:MACINTOSH'],
    'iso-8859-16': ['icu:iso-8859-16', 'iconv:ISO-8859-16'],
}

# Rows that no table serves exactly; the nearest name the tools know would be
# another charset, so they are left without one.
NO_TABLE = {'x-Europa', 'x-Chinese-CNS', 'x-Chinese-Eten', 'big5-2003', 'x-IA5', 'macarabic',
            'machebrew', 'x-mac-japanese', 'x-mac-korean', 'x-mac-chinesesimp',
            'x-mac-chinesetrad', 'ASMO-708'}

# Names used as Windows charsets (WCharSet) that are no row's name.
EXTRA_NAMES = [('ucs2-le', 'icu:UTF-16LE'), ('ucs2-be', 'icu:UTF-16BE')]


def tool_knows(engine):
    kind, name = engine.split(':', 1)
    cmd = ['uconv', '-f', name, '-t', 'UTF-8'] if kind == 'icu' else ['iconv', '-f', name, '-t', 'UTF-8']
    try:
        return subprocess.run(cmd, input=b'', capture_output=True).returncode == 0
    except FileNotFoundError:
        return False


def engines_of(row):
    ident, aliases = row[0], row[1]
    if ident in NO_TABLE:
        return []
    cands = list(OVERRIDES.get(ident, []))
    if not cands:
        for name in (ident,) + tuple(aliases):
            cands += ['icu:' + name, 'iconv:' + name]
    found = []
    for kind in ('icu', 'iconv'):
        for c in cands:
            if c.startswith(kind + ':') and tool_knows(c):
                found.append(c)
                break
    return found


def c_str(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"').replace('\r', '\\r').replace('\n', '\\n') + '"'


def main():
    out = sys.stdout
    out.write('// Generated by scripts/gen-charset-table.py from its row list; do not edit.\n')
    out.write('// Rows: ID, LngID, FAliases, WCharSet, DBCS, WinCP, WCP, CP, RecoverW, Script, NameHash.\n')
    out.write('#define PELLAM_CHARSET_ROWS \\\n')
    for i, r in enumerate(ROWS):
        ident, aliases, lng, _, wcs, wcp, cp, flags, script = r
        out.write('  {%s, %s, %s, %s, %s, %s, %d, %d, %s, %d, 0}, /* %d */ \\\n' % (
            c_str(ident), c_str(lng), c_str('\r\n'.join(aliases)), c_str(wcs),
            'true' if 'D' in flags else 'false', 'true' if 'W' in flags else 'false',
            wcp, cp, 'true' if 'R' in flags else 'false', script, i))
    out.write('\n')
    missing = []
    out.write('// Per row: the default display text and the conversion tables ("|" between\n')
    out.write('// candidates, tried in order; empty: no table on this system).\n')
    out.write('#define PELLAM_CHARSET_ROW_EXTRAS \\\n')
    for i, r in enumerate(ROWS):
        eng = engines_of(r)
        if not eng:
            missing.append('%d %s' % (i, r[0]))
        out.write('  {%s, %s}, /* %d */ \\\n' % (c_str(r[3]), c_str('|'.join(eng)), i))
    out.write('\n')
    out.write('#define PELLAM_CHARSET_EXTRA_NAMES \\\n')
    for name, eng in EXTRA_NAMES:
        out.write('  {%s, %s}, \\\n' % (c_str(name), c_str(eng)))
    out.write('\n')
    out.write('// Rows without a table: %s\n' % ('; '.join(missing) if missing else 'none'))
    if len(ROWS) != 135:
        sys.exit('expected 135 rows, got %d' % len(ROWS))


if __name__ == '__main__':
    main()
