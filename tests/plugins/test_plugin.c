/* The test plug-ins: one source built into several libraries, each with the
 * exports its PLX_* switches choose (tests/plugins/CMakeLists.txt). Functions
 * named test_* let the tests see what the program called. */
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugins/pellam_plx.h"

#define EXPORT __attribute__((visibility("default")))
/* Not every library of the set uses every helper. */
#define MAYBE_UNUSED __attribute__((unused))

static int gNameCalls;
static int gBridgeCalls;
MAYBE_UNUSED static char gConfig[256];
MAYBE_UNUSED static int gConfigSize;

EXPORT int test_name_calls(void) { return gNameCalls; }
EXPORT int test_bridge_calls(void) { return gBridgeCalls; }

MAYBE_UNUSED static int32_t CopyText(const char *text, char *buf, int32_t size) {
  int32_t n = (int32_t)strlen(text);
  if (!buf || size <= 0) return n;
  if (size < n) n = size;
  memcpy(buf, text, (size_t)n);
  return n;
}

#ifdef PLX_CRASH
EXPORT void PLX_Initialize(void) { raise(SIGSEGV); }
#endif

#ifdef PLX_FULL
/* With PELLAM_TEST_PLUGIN_LOG set, each call from the program is a line of that file. */
static void LogCall(const char *what) {
  const char *name = getenv("PELLAM_TEST_PLUGIN_LOG");
  FILE *f = name && *name ? fopen(name, "a") : NULL;
  if (!f) return;
  fprintf(f, "%s\n", what);
  fclose(f);
}
EXPORT void PLX_Initialize(void) { LogCall("initialize"); }
EXPORT void PLX_Finalize(void) { LogCall("finalize"); }
EXPORT int32_t PLX_GetName(char *buf, int32_t size) {
  ++gNameCalls;
  /* Without the length call first, the buffer would be too small for the name. */
  return CopyText("Test plug-in", buf, size);
}
EXPORT int32_t PLX_GetVersion(char *buf, int32_t size) { return CopyText("1.2", buf, size); }
EXPORT int32_t PLX_GetStatus(void) { return 0; }
EXPORT int32_t PLX_GetSpamScore(int32_t msgId, PLXDataCallback cb) { return cb(msgId, 0, 0, 0) < 0 ? 10 : 20; }
EXPORT int32_t PLX_FeedSpam(int32_t msgId, int32_t isSpam, PLXDataCallback cb) { (void)msgId; (void)cb; return isSpam; }
EXPORT int32_t PLX_SetCoreBridge(IPLXCoreBridge *bridge) {
  (void)bridge;
  LogCall("bridge");
  return ++gBridgeCalls;
}
#endif

#if defined(PLX_FULL) || defined(PLX_HALF_MACRO) || defined(PLX_BLANK_MACRO)
EXPORT int32_t PLX_GetMacroList(void *data, int32_t size) {
#ifdef PLX_BLANK_MACRO
  return CopyText("  \r\n\t\n\r \r\n", data, size);
#else
  return CopyText(" mIxed \r\n\r\nsecond\n", data, size);
#endif
}
#endif

#if defined(PLX_FULL) || defined(PLX_BLANK_MACRO)
EXPORT int32_t PLX_ExecMacro(const char *macro, int32_t len, IPLXMacroDataProvider *t, IPLXMacroDataProvider *p) {
  (void)macro; (void)t; (void)p;
  return len;
}
#endif

#if defined(PLX_FULL) || defined(PLX_RESAVE)
EXPORT int32_t PLX_NeedConfig(void) { return 1; }
EXPORT int32_t PLX_SetConfigData(const void *data, int32_t size) {
  if (size < 0 || size > (int32_t)sizeof gConfig) return 0;
  if (size > 0) memcpy(gConfig, data, (size_t)size);
  gConfigSize = size;
  return 0;
}
EXPORT int32_t PLX_GetConfigData(void *data, int32_t size) {
  if (!data || size <= 0) return gConfigSize;
  if (size > gConfigSize) size = gConfigSize;
  memcpy(data, gConfig, (size_t)size);
  return size;
}
#endif

#ifdef PLX_RESAVE
/* Asks for its settings to be written back at once, with a new first byte. */
EXPORT int32_t PLX_NeedResave(void) {
  if (gConfigSize > 0) gConfig[0] = 1;
  return 1;
}
#endif

#ifdef PLX_OBJECTS
#include <pthread.h>

#include "plugins/objects/pellam_plx_message.h"
#include "plugins/objects/pellam_plx_structure.h"

/* Objects of the plug-in's own: notificators that log their calls, a string
 * provider the program does not know and a stream over memory. Counts change
 * atomically, since filter events arrive on many threads. */
static const PLXGUID kIUnknown = PLX_IID_IUNKNOWN;
static const PLXGUID kIObject = PLX_IID_IPLXOBJECT;
static const PLXGUID kINotificator = PLX_IID_IEVENTNOTIFICATOR;
static const PLXGUID kIStringProvider = PLX_IID_ISTRINGPROVIDER;
static const PLXGUID kIStream = PLX_IID_ISTREAM;

static int SameGuid(const PLXGUID *a, const PLXGUID *b) { return memcmp(a, b, sizeof *a) == 0; }

/* The calls of every notificator: its id, in calling order. */
#define LOG_MAX 4096
static int gLog[LOG_MAX];
static int gLogCount;
/* The Booleans 7 (taken) and 9 (deleted) and whether ID 2 is present, as event 9 last saw them. */
static int gAfterTaken, gAfterDeleted, gAfterHasMessage;
typedef PLXRESULT (*UnregisterFunc)(int32_t, IPLXDataProvider *, IPLXEventNotificator *);
static UnregisterFunc gUnregister;

EXPORT int test_call_log(int *out, int max) {
  int n = __atomic_load_n(&gLogCount, __ATOMIC_SEQ_CST);
  if (n > LOG_MAX) n = LOG_MAX;
  for (int i = 0; i < n && i < max; ++i) out[i] = gLog[i];
  return n;
}
EXPORT void test_clear_log(void) { __atomic_store_n(&gLogCount, 0, __ATOMIC_SEQ_CST); }
EXPORT void test_set_unregister(UnregisterFunc fn) { gUnregister = fn; }
EXPORT int test_after_filter(int which) { return which == 7 ? gAfterTaken : which == 9 ? gAfterDeleted : gAfterHasMessage; }

typedef struct TestNotificator {
  IPLXEventNotificator base;
  int refs;
  int id;
  int32_t answer;
  int unregisterSelf;
} TestNotificator;

static PLXRESULT NQuery(IPLXEventNotificator *self, const PLXGUID *iid, void **out) {
  *out = NULL;
  if (!SameGuid(iid, &kIUnknown) && !SameGuid(iid, &kINotificator)) return PLX_E_NOINTERFACE;
  self->lpVtbl->AddRef(self);
  *out = self;
  return PLX_S_OK;
}
static uint32_t NAddRef(IPLXEventNotificator *self) {
  return (uint32_t)__atomic_add_fetch(&((TestNotificator *)self)->refs, 1, __ATOMIC_SEQ_CST);
}
static uint32_t NRelease(IPLXEventNotificator *self) {
  int left = __atomic_sub_fetch(&((TestNotificator *)self)->refs, 1, __ATOMIC_SEQ_CST);
  if (left == 0) free(self);
  return (uint32_t)left;
}
/* What event 8 read of each message through its object: the subjects, one a
 * line, and the objects of the messages whose subject holds "urgent", kept
 * with a reference until test_flag_kept marks them. */
static const PLXGUID kIMessage = PLX_IID_IMESSAGE;
#define SUBJECTS_MAX 65536
static char16_t gSubjects[SUBJECTS_MAX];
static int gSubjectsLen;
static IPLXMailMessage *gKept[LOG_MAX];
static int gKeptCount;
static pthread_mutex_t gReadLock = PTHREAD_MUTEX_INITIALIZER;

/* With PELLAM_TEST_PLUGIN_TREES set, event 8 writes each message to that
 * file: a line "subject: " and the subject, then a line per MIME part,
 * indented two blanks a level, with its type and its file name
 * ("  text/plain name=a.txt"); a message part's nested message follows it
 * one level deeper. UTF-8. */
static void PutUtf8(FILE *f, const char16_t *s, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t)(s[++i] - 0xDC00);
    if (c < 0x80) {
      fputc((int)c, f);
    } else if (c < 0x800) {
      fputc((int)(0xC0 | (c >> 6)), f);
      fputc((int)(0x80 | (c & 0x3F)), f);
    } else if (c < 0x10000) {
      fputc((int)(0xE0 | (c >> 12)), f);
      fputc((int)(0x80 | ((c >> 6) & 0x3F)), f);
      fputc((int)(0x80 | (c & 0x3F)), f);
    } else {
      fputc((int)(0xF0 | (c >> 18)), f);
      fputc((int)(0x80 | ((c >> 12) & 0x3F)), f);
      fputc((int)(0x80 | ((c >> 6) & 0x3F)), f);
      fputc((int)(0x80 | (c & 0x3F)), f);
    }
  }
}
/* A wide text of a part, asked for its length first; free it. */
static char16_t *PartWide(IPLXMessagePartObj *p, int32_t id, uint32_t *len) {
  *len = 0;
  uint32_t n = 0;
  PLXRESULT r = p->lpVtbl->GetWidestring(p, id, NULL, 0, &n);
  if ((r != PLX_S_OK && r != PLX_TYPE_E_BUFFERTOOSMALL) || n == 0) return NULL;
  char16_t *t = malloc(n * sizeof *t);
  if (p->lpVtbl->GetWidestring(p, id, t, n, len) != PLX_S_OK) *len = 0;
  return t;
}
static void PutLower(FILE *f, const char *s, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) fputc(s[i] >= 'A' && s[i] <= 'Z' ? s[i] - 'A' + 'a' : s[i], f);
}
static void WritePart(FILE *f, IPLXMessagePartObj *p, int depth) {
  char type[256], sub[256];
  uint32_t tl = 0, sl = 0;
  if (p->lpVtbl->GetString(p, 8, type, sizeof type, &tl) != PLX_S_OK) tl = 0;
  if (p->lpVtbl->GetString(p, 9, sub, sizeof sub, &sl) != PLX_S_OK) sl = 0;
  for (int i = 0; i < depth; ++i) fputs("  ", f);
  if (tl == 0) {
    fputs("text/plain", f);
  } else {
    PutLower(f, type, tl);
    fputc('/', f);
    PutLower(f, sub, sl);
  }
  uint32_t nl = 0;
  char16_t *name = PartWide(p, PLX_PART_FILE_NAME, &nl);
  if (nl) {
    fputs(" name=", f);
    PutUtf8(f, name, nl);
  }
  free(name);
  fputc('\n', f);
  int32_t count = p->lpVtbl->PartCount(p);
  for (int32_t i = 0; i < count; ++i) {
    IPLXMessagePartObj *c = NULL;
    if (p->lpVtbl->GetPart(p, i, &c) == PLX_S_OK && c) {
      WritePart(f, c, depth + 1);
      c->lpVtbl->Release(c);
    }
  }
  IPLXMessageStructureObj *nested = NULL;
  if (p->lpVtbl->GetNestedMessage(p, &nested) == PLX_S_OK && nested) {
    WritePart(f, (IPLXMessagePartObj *)nested, depth + 1);
    nested->lpVtbl->Release(nested);
  }
}
static void WriteTree(IPLXMailMessage *m, const char16_t *subj, uint32_t len) {
  const char *name = getenv("PELLAM_TEST_PLUGIN_TREES");
  if (!name || !*name) return;
  IPLXUnknown *u = NULL;
  if (m->lpVtbl->GetStructure(m, &u) != PLX_S_OK || !u) return;
  FILE *f = fopen(name, "a");
  if (f) {
    fputs("subject: ", f);
    PutUtf8(f, subj, len);
    fputc('\n', f);
    WritePart(f, (IPLXMessagePartObj *)u, 0);
    fclose(f);
  }
  u->lpVtbl->Release(u);
}

static void ReadMessage(IPLXDataProvider *in) {
  IPLXUnknown *u = NULL;
  IPLXMailMessage *m = NULL;
  if (in->lpVtbl->GetInterface(in, PLX_FILTER_MESSAGE, &u) != PLX_S_OK || !u) return;
  u->lpVtbl->QueryInterface(u, &kIMessage, (void **)&m);
  u->lpVtbl->Release(u);
  if (!m) return;
  char16_t subj[1024];
  uint32_t len = 0;
  if (m->lpVtbl->GetWidestring(m, PLX_MSG_SUBJECT, subj, 1024, &len) != PLX_S_OK) len = 0;
  int urgent = 0;
  for (uint32_t i = 0; i + 6 <= len && !urgent; ++i) {
    static const char kWord[] = "urgent";
    int same = 1;
    for (int k = 0; k < 6 && same; ++k) same = subj[i + k] == (char16_t)kWord[k];
    urgent = same;
  }
  pthread_mutex_lock(&gReadLock);
  WriteTree(m, subj, len);
  if (gSubjectsLen + (int)len + 1 <= SUBJECTS_MAX) {
    memcpy(gSubjects + gSubjectsLen, subj, len * sizeof(char16_t));
    gSubjectsLen += (int)len;
    gSubjects[gSubjectsLen++] = u'\n';
  }
  if (urgent && gKeptCount < LOG_MAX) {
    gKept[gKeptCount++] = m;
    m = NULL;
  }
  pthread_mutex_unlock(&gReadLock);
  if (m) m->lpVtbl->Release(m);
}

EXPORT int test_subjects(char16_t *out, int max) {
  pthread_mutex_lock(&gReadLock);
  int n = gSubjectsLen;
  if (out) memcpy(out, gSubjects, (size_t)(n < max ? n : max) * sizeof(char16_t));
  pthread_mutex_unlock(&gReadLock);
  return n;
}
/* Sets the flags on every kept message and lets them go; the number marked. */
EXPORT int test_flag_kept(uint32_t flags) {
  static IPLXMailMessage *kept[LOG_MAX];
  pthread_mutex_lock(&gReadLock);
  int n = gKeptCount;
  memcpy(kept, gKept, (size_t)n * sizeof kept[0]);
  gKeptCount = 0;
  gSubjectsLen = 0;
  pthread_mutex_unlock(&gReadLock);
  int done = 0;
  for (int i = 0; i < n; ++i) {
    if (kept[i]->lpVtbl->SetFlags(kept[i], flags, 0) == PLX_S_OK) ++done;
    kept[i]->lpVtbl->Release(kept[i]);
  }
  return done;
}

static int32_t NProcess(IPLXEventNotificator *self, int32_t eventId, IPLXDataProvider *in, IPLXDataProvider *out) {
  TestNotificator *n = (TestNotificator *)self;
  (void)out;
  int at = __atomic_fetch_add(&gLogCount, 1, __ATOMIC_SEQ_CST);
  if (at < LOG_MAX) gLog[at] = n->id;
  if (eventId == PLX_EVENT_BEFORE_FILTER && in) ReadMessage(in);
  if (eventId == PLX_EVENT_AFTER_FILTER && in) {
    int32_t v = 0;
    in->lpVtbl->GetBoolean(in, PLX_FILTER_TAKEN, &v);
    gAfterTaken = v;
    in->lpVtbl->GetBoolean(in, PLX_FILTER_DELETED, &v);
    gAfterDeleted = v;
    IPLXUnknown *m = NULL;
    gAfterHasMessage = in->lpVtbl->GetInterface(in, PLX_FILTER_MESSAGE, &m) == PLX_S_OK;
    if (m) m->lpVtbl->Release(m);
  }
  if (n->unregisterSelf && gUnregister) gUnregister(eventId, NULL, self);
  return n->answer;
}
static const IPLXEventNotificatorVtbl kNotificatorVtbl = {NQuery, NAddRef, NRelease, NProcess};


/* A new notificator with one reference, which the caller releases. */
EXPORT IPLXEventNotificator *test_make_notificator(int id, int32_t answer, int unregisterSelf) {
  TestNotificator *n = calloc(1, sizeof *n);
  n->base.lpVtbl = &kNotificatorVtbl;
  n->refs = 1;
  n->id = id;
  n->answer = answer;
  n->unregisterSelf = unregisterSelf;
  return &n->base;
}
EXPORT int test_refs(IPLXUnknown *obj) { return __atomic_load_n(&((TestNotificator *)obj)->refs, __ATOMIC_SEQ_CST); }

/* A string provider of the plug-in's own: it answers IPLXObject, but with
 * another module. Its text calls are not used. */
typedef struct ForeignObject {
  IPLXStringProvider base;
  IPLXObject object;
  int refs;
} ForeignObject;
static const char kForeignModule = 0;
static ForeignObject *FromObject(IPLXObject *o) { return (ForeignObject *)((char *)o - offsetof(ForeignObject, object)); }
static PLXRESULT FQuery(IPLXStringProvider *self, const PLXGUID *iid, void **out);
static uint32_t FAddRef(IPLXStringProvider *self) { return (uint32_t)++((ForeignObject *)self)->refs; }
static uint32_t FRelease(IPLXStringProvider *self) {
  ForeignObject *f = (ForeignObject *)self;
  if (--f->refs == 0) {
    free(f);
    return 0;
  }
  return (uint32_t)f->refs;
}
static PLXRESULT OQuery(IPLXObject *self, const PLXGUID *iid, void **out) { return FQuery(&FromObject(self)->base, iid, out); }
static uint32_t OAddRef(IPLXObject *self) { return FAddRef(&FromObject(self)->base); }
static uint32_t ORelease(IPLXObject *self) { return FRelease(&FromObject(self)->base); }
static void *OModule(IPLXObject *self) { (void)self; return (void *)&kForeignModule; }
static void *OObject(IPLXObject *self) { return FromObject(self); }
static const IPLXObjectVtbl kForeignObjectVtbl = {OQuery, OAddRef, ORelease, OModule, OObject};
static PLXRESULT FQuery(IPLXStringProvider *self, const PLXGUID *iid, void **out) {
  ForeignObject *f = (ForeignObject *)self;
  *out = NULL;
  if (SameGuid(iid, &kIObject)) *out = &f->object;
  else if (SameGuid(iid, &kIUnknown) || SameGuid(iid, &kIStringProvider)) *out = &f->base;
  else return PLX_E_NOINTERFACE;
  ++f->refs;
  return PLX_S_OK;
}
static PLXRESULT FGetS(IPLXStringProvider *s, int32_t id, char *b, uint32_t max, uint32_t *len) {
  (void)s; (void)id; (void)b; (void)max;
  *len = 0;
  return PLX_E_NOTIMPL;
}
static PLXRESULT FSetS(IPLXStringProvider *s, int32_t id, const char *v) { (void)s; (void)id; (void)v; return PLX_E_NOTIMPL; }
static PLXRESULT FGetW(IPLXStringProvider *s, int32_t id, char16_t *b, uint32_t max, uint32_t *len) {
  (void)s; (void)id; (void)b; (void)max;
  *len = 0;
  return PLX_E_NOTIMPL;
}
static PLXRESULT FSetW(IPLXStringProvider *s, int32_t id, const char16_t *v) { (void)s; (void)id; (void)v; return PLX_E_NOTIMPL; }
static PLXRESULT FAssign(IPLXStringProvider *s, IPLXUnknown *src) { (void)s; (void)src; return PLX_E_NOTIMPL; }
static PLXRESULT FStream(IPLXStringProvider *s, IPLXStream *st) { (void)s; (void)st; return PLX_E_NOTIMPL; }
static const IPLXStringProviderVtbl kForeignVtbl = {FQuery, FAddRef, FRelease, FGetS, FSetS, FGetW, FSetW, FAssign,
                                                   FStream, FStream};
EXPORT IPLXStringProvider *test_make_foreign_provider(void) {
  ForeignObject *f = calloc(1, sizeof *f);
  f->base.lpVtbl = &kForeignVtbl;
  f->object.lpVtbl = &kForeignObjectVtbl;
  f->refs = 1;
  return &f->base;
}

/* A stream over a growing block of memory. */
typedef struct MemStream {
  IPLXStream base;
  int refs;
  unsigned char *data;
  uint64_t size, pos;
} MemStream;
static PLXRESULT SQuery(IPLXStream *self, const PLXGUID *iid, void **out) {
  *out = NULL;
  if (!SameGuid(iid, &kIUnknown) && !SameGuid(iid, &kIStream)) return PLX_E_NOINTERFACE;
  ++((MemStream *)self)->refs;
  *out = self;
  return PLX_S_OK;
}
static uint32_t SAddRef(IPLXStream *self) { return (uint32_t)++((MemStream *)self)->refs; }
static uint32_t SRelease(IPLXStream *self) {
  MemStream *m = (MemStream *)self;
  if (--m->refs == 0) {
    free(m->data);
    free(m);
    return 0;
  }
  return (uint32_t)m->refs;
}
static PLXRESULT SRead(IPLXStream *self, void *buf, uint32_t size, uint32_t *done) {
  MemStream *m = (MemStream *)self;
  uint64_t n = m->pos < m->size ? m->size - m->pos : 0;
  if (n > size) n = size;
  if (n) memcpy(buf, m->data + m->pos, (size_t)n);
  m->pos += n;
  if (done) *done = (uint32_t)n;
  return PLX_S_OK;
}
static PLXRESULT SWrite(IPLXStream *self, const void *buf, uint32_t size, uint32_t *done) {
  MemStream *m = (MemStream *)self;
  if (m->pos + size > m->size) {
    unsigned char *grown = realloc(m->data, (size_t)(m->pos + size));
    if (!grown) return PLX_E_FAIL;
    m->data = grown;
    m->size = m->pos + size;
  }
  if (size) memcpy(m->data + m->pos, buf, size);
  m->pos += size;
  if (done) *done = size;
  return PLX_S_OK;
}
static PLXRESULT SSeek(IPLXStream *self, int64_t offset, uint32_t origin, uint64_t *position) {
  MemStream *m = (MemStream *)self;
  int64_t base = origin == 0 ? 0 : origin == 1 ? (int64_t)m->pos : (int64_t)m->size;
  if (base + offset < 0) return PLX_E_INVALIDARG;
  m->pos = (uint64_t)(base + offset);
  if (position) *position = m->pos;
  return PLX_S_OK;
}
static const IPLXStreamVtbl kStreamVtbl = {SQuery, SAddRef, SRelease, SRead, SWrite, SSeek};
EXPORT IPLXStream *test_make_stream(void) {
  MemStream *m = calloc(1, sizeof *m);
  m->base.lpVtbl = &kStreamVtbl;
  m->refs = 1;
  return &m->base;
}
#endif

/* Present in every library so that even the generic one has code. */
EXPORT int test_loaded(void) { return 1; }

#if defined(PLX_SPAM1) || defined(PLX_SPAM2)
/* A scoring plug-in answering the score a test sets; it keeps the raw
 * message it read through the data callback and the identifier it was
 * called with. */
static int32_t gSpamScore = -1;
static int32_t gSpamLastId;
static char gSpamRaw[65536];
static int32_t gSpamRawSize = -1;

EXPORT void test_set_spam_score(int32_t score) { gSpamScore = score; }
EXPORT int32_t test_spam_last_id(void) { return gSpamLastId; }
/* The raw message of the last call; -1 before any. */
EXPORT int32_t test_spam_raw(char *buf, int32_t size) {
  if (gSpamRawSize > 0 && buf && size > 0) memcpy(buf, gSpamRaw, (size_t)(size < gSpamRawSize ? size : gSpamRawSize));
  return gSpamRawSize;
}
EXPORT int32_t PLX_GetSpamScore(int32_t msgId, PLXDataCallback cb) {
  gSpamLastId = msgId;
  int32_t size = cb(msgId, 100005, NULL, 0);
  gSpamRawSize = -1;
  if (size >= 0 && size <= (int32_t)sizeof gSpamRaw) gSpamRawSize = cb(msgId, 100005, gSpamRaw, size);
  return gSpamScore;
}
#endif

#ifdef PLX_SPAM1
/* The learning half: counts its lessons and keeps the last message taught,
 * with 1 for spam and 0 for not spam. */
static int gFeedCalls;
static int32_t gFeedIsSpam = -1;

EXPORT int test_feed_calls(void) { return gFeedCalls; }
EXPORT int32_t test_feed_is_spam(void) { return gFeedIsSpam; }
EXPORT int32_t PLX_FeedSpam(int32_t msgId, int32_t isSpam, PLXDataCallback cb) {
  ++gFeedCalls;
  gFeedIsSpam = isSpam;
  int32_t size = cb(msgId, 100005, NULL, 0);
  gSpamRawSize = -1;
  if (size >= 0 && size <= (int32_t)sizeof gSpamRaw) gSpamRawSize = cb(msgId, 100005, gSpamRaw, size);
  return 0;
}
#endif

#ifdef PLX_HELLO
/* A template macro: PLXHELLO writes its greeting into the template's value 5
 * and answers that number. */
EXPORT int32_t PLX_GetMacroList(void *data, int32_t size) { return CopyText("PLXHELLO\r\n", data, size); }
EXPORT int32_t PLX_ExecMacro(const char *macro, int32_t len, IPLXMacroDataProvider *t, IPLXMacroDataProvider *p) {
  static const char kGreeting[] = "Hello from a plug-in";
  (void)p;
  if (len != 8 || strncmp(macro, "PLXHELLO", 8) != 0) return -1;
  t->lpVtbl->SetDataByID(t, 5, kGreeting, (int32_t)(sizeof kGreeting - 1));
  return 5;
}
#endif

#ifdef PLX_SPAMD
/* Scores through SpamAssassin's spamd (the SPAMC protocol over TCP to
 * 127.0.0.1:$PELLAM_SPAMD_PORT; a score at spamd's threshold is 50, twice
 * that or more 100) and learns through bogofilter (run with an argument
 * vector, -s for spam, -n for not spam) with its word list in
 * $PELLAM_BOGOFILTER_DIR. The raw message comes from the data callback. */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

static char *RawMessage(int32_t msgId, PLXDataCallback cb, int32_t *size) {
  int32_t n = cb(msgId, 100005, NULL, 0);
  if (n <= 0) return NULL;
  char *buf = malloc((size_t)n);
  if (!buf) return NULL;
  *size = cb(msgId, 100005, buf, n);
  return buf;
}

static int WriteAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

EXPORT int32_t PLX_GetSpamScore(int32_t msgId, PLXDataCallback cb) {
  const char *port = getenv("PELLAM_SPAMD_PORT");
  int32_t size = 0;
  char *raw = port ? RawMessage(msgId, cb, &size) : NULL;
  if (!raw) return -1;
  int32_t result = -1;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)atoi(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  char head[128];
  snprintf(head, sizeof head, "CHECK SPAMC/1.5\r\nContent-length: %d\r\n\r\n", size);
  if (fd >= 0 && connect(fd, (struct sockaddr *)&sa, sizeof sa) == 0 && WriteAll(fd, head, strlen(head)) == 0 &&
      WriteAll(fd, raw, (size_t)size) == 0) {
    shutdown(fd, SHUT_WR);
    char reply[1024];
    size_t got = 0;
    for (;;) {
      ssize_t r = got < sizeof reply - 1 ? read(fd, reply + got, sizeof reply - 1 - got) : 0;
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += (size_t)r;
    }
    reply[got] = 0;
    /* "Spam: True ; 1000.0 / 5.0" */
    const char *line = strstr(reply, "Spam: ");
    const char *semi = line ? strchr(line, ';') : NULL;
    double score = 0, threshold = 0;
    if (semi && sscanf(semi + 1, " %lf / %lf", &score, &threshold) == 2 && threshold > 0) {
      double scaled = score * 50.0 / threshold;
      result = scaled < 0 ? 0 : scaled > 100 ? 100 : (int32_t)scaled;
    }
  }
  if (fd >= 0) close(fd);
  free(raw);
  return result;
}

EXPORT int32_t PLX_FeedSpam(int32_t msgId, int32_t isSpam, PLXDataCallback cb) {
  const char *dir = getenv("PELLAM_BOGOFILTER_DIR");
  int32_t size = 0;
  char *raw = dir ? RawMessage(msgId, cb, &size) : NULL;
  if (!raw) return -1;
  int in[2];
  int status = -1;
  if (pipe(in) == 0) {
    pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      char *const argv[] = {"bogofilter", isSpam ? "-s" : "-n", "-d", (char *)dir, NULL};
      execvp("bogofilter", argv);
      _exit(127);
    }
    close(in[0]);
    if (pid > 0) {
      WriteAll(in[1], raw, (size_t)size);
      close(in[1]);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    } else {
      close(in[1]);
    }
  }
  free(raw);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}
#endif

#ifdef PLX_BRIDGE
#include "plugins/bridge/pellam_plx_bridge.h"

/* The plug-in of the core bridge: it keeps the bridge it is handed, adds a
 * toolbar with one command to a window's collection on request and records
 * what the command's event carried; with PELLAM_TEST_BRIDGE_WALK set it
 * walks every account, folder and message through the bridge once the main
 * window shows and writes one line per folder to that file, and with
 * PELLAM_TEST_BRIDGE_GLYPHS it loads that glyph file first. */
static IPLXCoreBridgeObj *gBridge;
static IPLXMenu *gCommand;
static int gHeard, gHeardElementIsCommand;
static int32_t gHeardId = -1, gHeardSubId = -1;

typedef struct BridgeNotificator {
  IPLXEventNotificator intf;
  int refs;
  int32_t (*onEvent)(int32_t eventId, IPLXDataProvider *in);
} BridgeNotificator;
static PLXRESULT BnQuery(IPLXEventNotificator *self, const PLXGUID *iid, void **out) {
  (void)self, (void)iid;
  *out = NULL;
  return PLX_E_NOINTERFACE;
}
static uint32_t BnAddRef(IPLXEventNotificator *self) { return (uint32_t)++((BridgeNotificator *)self)->refs; }
static uint32_t BnRelease(IPLXEventNotificator *self) { return (uint32_t)--((BridgeNotificator *)self)->refs; }
static int32_t BnProcess(IPLXEventNotificator *self, int32_t eventId, IPLXDataProvider *in, IPLXDataProvider *out) {
  (void)out;
  return ((BridgeNotificator *)self)->onEvent(eventId, in);
}
static const IPLXEventNotificatorVtbl kBridgeNotificatorVtbl = {BnQuery, BnAddRef, BnRelease, BnProcess};

static int32_t OnCommand(int32_t eventId, IPLXDataProvider *in) {
  if (eventId != PLX_EVENT_MENU_COMMAND || !in) return 0;
  ++gHeard;
  IPLXUnknown *element = NULL;
  if (in->lpVtbl->GetInterface(in, 2, &element) == PLX_S_OK && element) {
    gHeardElementIsCommand = (void *)element == (void *)gCommand;
    element->lpVtbl->Release(element);
  }
  in->lpVtbl->GetInteger(in, 3, &gHeardId);
  in->lpVtbl->GetInteger(in, 4, &gHeardSubId);
  return 0;
}
static BridgeNotificator gCommandNotificator = {{&kBridgeNotificatorVtbl}, 0, OnCommand};

static IPLXDataProvider *NewTemplate(int32_t kind, const char *name, const char16_t *caption) {
  IPLXDataProvider *t = NULL;
  if (gBridge->lpVtbl->CreateDataProvider(gBridge, &t) != PLX_S_OK) return NULL;
  t->lpVtbl->SetInteger(t, PLX_MENU_KIND, kind);
  t->lpVtbl->SetString(t, PLX_MENU_NAME, name);
  t->lpVtbl->SetWidestring(t, PLX_MENU_CAPTION, caption);
  t->lpVtbl->SetInteger(t, PLX_MENU_IMAGE, 0);
  return t;
}

/* Adds the toolbar "My Bar!" with the command "PluginRun" to the collection. */
EXPORT PLXRESULT test_bridge_add_toolbar(uint32_t collectionId) {
  if (!gBridge) return PLX_E_FAIL;
  IPLXMenu *coll = NULL, *bar = NULL;
  PLXRESULT r = gBridge->lpVtbl->GetMenuInterface(gBridge, collectionId, &coll);
  if (r != PLX_S_OK) return r;
  IPLXDataProvider *t = NewTemplate(PLX_MENU_KIND_TOOLBAR, "My Bar!", u"Plug-in bar");
  r = coll->lpVtbl->Add(coll, t, &bar);
  t->lpVtbl->Release(t);
  coll->lpVtbl->Release(coll);
  if (r != PLX_S_OK) return r;
  t = NewTemplate(PLX_MENU_KIND_COMMAND, "PluginRun", u"Run the plug-in");
  if (gCommand) gCommand->lpVtbl->Release(gCommand);
  gCommand = NULL;
  r = bar->lpVtbl->Add(bar, t, &gCommand);
  t->lpVtbl->Release(t);
  bar->lpVtbl->Release(bar);
  if (r != PLX_S_OK) return r;
  return gCommand->lpVtbl->RegisterNotification(gCommand, PLX_EVENT_MENU_COMMAND, NULL, &gCommandNotificator.intf);
}
/* 0 how often the command was heard, 1 whether ID 2 was the command's
 * object, 2 the identifier under ID 3, 3 the sub-identifier under ID 4. */
EXPORT int32_t test_bridge_heard(int which) {
  return which == 0 ? gHeard : which == 1 ? gHeardElementIsCommand : which == 2 ? gHeardId : gHeardSubId;
}
/* Lets go of the command and the bridge, as the plug-in's end does. */
EXPORT void test_bridge_release(void) {
  if (gCommand) {
    gCommand->lpVtbl->UnregisterNotification(gCommand, PLX_EVENT_MENU_COMMAND, NULL, &gCommandNotificator.intf);
    gCommand->lpVtbl->Release(gCommand);
    gCommand = NULL;
  }
  if (gBridge) gBridge->lpVtbl->Release(gBridge);
  gBridge = NULL;
}

/* UTF-16 as UTF-8 to the file. */
static void PutWide(FILE *f, const char16_t *p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = p[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) c = 0x10000 + ((c - 0xD800) << 10) + (p[++i] - 0xDC00);
    if (c < 0x80) {
      fputc((int)c, f);
    } else if (c < 0x800) {
      fputc((int)(0xC0 | (c >> 6)), f), fputc((int)(0x80 | (c & 0x3F)), f);
    } else if (c < 0x10000) {
      fputc((int)(0xE0 | (c >> 12)), f), fputc((int)(0x80 | ((c >> 6) & 0x3F)), f), fputc((int)(0x80 | (c & 0x3F)), f);
    } else {
      fputc((int)(0xF0 | (c >> 18)), f), fputc((int)(0x80 | ((c >> 12) & 0x3F)), f);
      fputc((int)(0x80 | ((c >> 6) & 0x3F)), f), fputc((int)(0x80 | (c & 0x3F)), f);
    }
  }
}
/* A wide text of a provider, read by the buffer rule. */
#define PUT_TEXT(f, obj, id)                                                       \
  do {                                                                             \
    uint32_t len_ = 0;                                                             \
    (obj)->lpVtbl->GetWidestring((obj), (id), NULL, 0, &len_);                      \
    char16_t *buf_ = (char16_t *)calloc(len_ + 1, sizeof(char16_t));               \
    if (buf_ && (obj)->lpVtbl->GetWidestring((obj), (id), buf_, len_, &len_) == PLX_S_OK) \
      PutWide((f), buf_, len_);                                                    \
    free(buf_);                                                                    \
  } while (0)

/* One line per folder: its full path, a tab, the message count, then a tab
 * and the subject of each message; then its sub-folders. */
static void WalkFolder(FILE *f, IPLXFolderObj *folder) {
  PUT_TEXT(f, folder, PLX_FOLDER_FULL_PATH);
  IPLXUnknown *unk = NULL;
  int32_t count = -1;
  IPLXMessageList *list = NULL;
  if (folder->lpVtbl->GetMessageList(folder, NULL, &unk) == PLX_S_OK && unk) {
    list = (IPLXMessageList *)unk;
    count = list->lpVtbl->Count(list);
  }
  fprintf(f, "\t%d", count);
  for (int32_t i = 0; list && i < count; ++i) {
    IPLXMailMessage *m = NULL;
    if (list->lpVtbl->GetItem(list, i, &m) != PLX_S_OK || !m) continue;
    fputc('\t', f);
    PUT_TEXT(f, m, PLX_MSG_SUBJECT);
    m->lpVtbl->Release(m);
  }
  fputc('\n', f);
  if (list) list->lpVtbl->Release(list);
  int32_t n = folder->lpVtbl->SubFolderCount(folder);
  for (int32_t i = 0; i < n; ++i) {
    IPLXFolderObj *sub = NULL;
    if (folder->lpVtbl->GetSubFolder(folder, i, &sub) != PLX_S_OK || !sub) continue;
    WalkFolder(f, sub);
    sub->lpVtbl->Release(sub);
  }
}
static void WalkAll(const char *fileName) {
  FILE *f = fopen(fileName, "w");
  if (!f) return;
  const char *glyphs = getenv("PELLAM_TEST_BRIDGE_GLYPHS");
  if (glyphs && *glyphs) {
    char16_t wide[1024];
    size_t i = 0;
    for (; glyphs[i] && i + 1 < sizeof wide / sizeof wide[0]; ++i) wide[i] = (unsigned char)glyphs[i];
    wide[i] = 0;
    fprintf(f, "glyphs\t%d\n", (int)gBridge->lpVtbl->LoadGlyphs(gBridge, wide));
  }
  int32_t accounts = gBridge->lpVtbl->AccountCount(gBridge);
  for (int32_t a = 0; a < accounts; ++a) {
    IPLXAccountObj *acc = NULL;
    if (gBridge->lpVtbl->GetAccount(gBridge, a, &acc) != PLX_S_OK || !acc) continue;
    int32_t n = acc->lpVtbl->FolderCount(acc);
    for (int32_t i = 0; i < n; ++i) {
      IPLXFolderObj *folder = NULL;
      if (acc->lpVtbl->GetFolder(acc, i, &folder) != PLX_S_OK || !folder) continue;
      WalkFolder(f, folder);
      folder->lpVtbl->Release(folder);
    }
    acc->lpVtbl->Release(acc);
  }
  fputs("end\n", f);
  fclose(f);
}
static int32_t OnShown(int32_t eventId, IPLXDataProvider *in) {
  (void)in;
  const char *walk = getenv("PELLAM_TEST_BRIDGE_WALK");
  if (eventId == PLX_EVENT_MAINFORM_AFTER_SHOW && walk && *walk && gBridge) WalkAll(walk);
  return 0;
}
static BridgeNotificator gShownNotificator = {{&kBridgeNotificatorVtbl}, 0, OnShown};

EXPORT int32_t PLX_GetName(char *buf, int32_t size) { return CopyText("Bridge test plug-in", buf, size); }
EXPORT int32_t PLX_SetCoreBridge(IPLXCoreBridge *bridge) {
  ++gBridgeCalls;
  if (!bridge) return 0;
  if (gBridge) gBridge->lpVtbl->Release(gBridge);
  gBridge = (IPLXCoreBridgeObj *)bridge;
  gBridge->lpVtbl->AddRef(gBridge);
  gBridge->lpVtbl->RegisterNotification(gBridge, PLX_EVENT_MAINFORM_AFTER_SHOW, NULL, &gShownNotificator.intf);
  return 0;
}
EXPORT void PLX_Finalize(void) {
  if (gBridge) gBridge->lpVtbl->UnregisterNotification(gBridge, PLX_EVENT_MAINFORM_AFTER_SHOW, NULL, &gShownNotificator.intf);
  test_bridge_release();
}
#endif
