/* Draws on its canvas at known calls: a mark and a log line when placed, a mark and a text at
 * every wall, a log line in the open. CANVAS_VERSION builds one for a version nobody knows;
 * CANVAS_KEEPS one that never clears its canvas, so that its marks outlast a race.
 * CANVAS_THREADS draws the same, and besides from threads of its own: one it waits for within each
 * call, and one that draws without pause from its first Reset on. CANVAS_FLOOD draws past the
 * canvas's caps instead: long texts and a flood of marks when placed, 10,000 marks at every wall.
 */
#include <skitterun/ant_brain.h>

#ifndef CANVAS_KEEPS
#define CANVAS_KEEPS 0
#endif
#ifdef CANVAS_THREADS
#include <pthread.h>
#include <stdatomic.h>
#include <time.h>
#endif
#ifdef CANVAS_FLOOD
#include <stdlib.h>
#include <string.h>
#endif

#ifndef CANVAS_VERSION
#define CANVAS_VERSION SKITTERUN_CANVAS_VERSION
#endif

static const SkitterunCanvas* canvas;
static int walls;

unsigned SkitterunUseCanvas(const SkitterunCanvas* given) {
  canvas = given;
  return CANVAS_VERSION;
}

#ifdef CANVAS_THREADS
static pthread_t drawer;
static int drawing;
static atomic_int stop;

/* Whatever it draws is at blocks and in colours the brain's own thread never uses. */
static void Scribble(int x) {
  canvas->Mark(canvas->context, x, -2, 0xFF00FF);
  canvas->Write(canvas->context, x, -2, "thread");
  canvas->Log(canvas->context, "from a thread of its own");
  canvas->Clear(canvas->context);
}

static void* DrawForever(void* unused) {
  (void)unused;
  const struct timespec pause = {0, 10000};
  for (int x = 0; !atomic_load(&stop); x = (x + 1) & 15) {
    Scribble(x);
    nanosleep(&pause, 0);
  }
  return 0;
}

static void* DrawOnce(void* unused) {
  (void)unused;
  Scribble(20);
  return 0;
}

/* During the call, from a thread the call waits for. */
static void DrawBeside(void) {
  pthread_t helper;
  if (pthread_create(&helper, 0, DrawOnce, 0) == 0) pthread_join(helper, 0);
}

__attribute__((destructor)) static void StopDrawing(void) {
  if (!drawing) return;
  atomic_store(&stop, 1);
  pthread_join(drawer, 0);
}
#else
static inline void DrawBeside(void) {}
#endif

#ifdef CANVAS_FLOOD
#define FLOOD_MARKS 10000
static void Flood(int marks) {
  for (int i = 0; i < marks; ++i) canvas->Mark(canvas->context, i % 79 - 39, walls % 40, 0x0000FF);
}

/* `count` copies of `character`, NUL-terminated. */
static char* Repeated(const char* character, size_t count) {
  const size_t size = strlen(character);
  char* text = malloc(size * count + 1);
  if (!text) return 0;
  for (size_t i = 0; i < count; ++i) memcpy(text + i * size, character, size);
  text[size * count] = 0;
  return text;
}

static void WriteLong(int x, const char* character, size_t count) {
  char* text = Repeated(character, count);
  if (text) canvas->Write(canvas->context, x, 0, text);
  free(text);
}
#endif

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  walls = 0;
#ifdef CANVAS_THREADS
  if (!drawing) drawing = pthread_create(&drawer, 0, DrawForever, 0) == 0;
#endif
#ifdef CANVAS_FLOOD
  WriteLong(0, "x", 5000);
  WriteLong(1, "\xC3\xA4", 35000);     /* 70,000 bytes of a two-byte character */
  WriteLong(2, "\xF0\x9F\x90\x9C", 5); /* a four-byte one */
  Flood(FLOOD_MARKS + 2);
  SkitterunSetName(name, "Flooder");
#else
  if (!CANVAS_KEEPS) canvas->Clear(canvas->context);
  canvas->Mark(canvas->context, 0, 0, 0x00FFFF); /* no ant has this colour */
  canvas->Log(canvas->context, "placed");
  DrawBeside();
  SkitterunSetName(name, "Painter");
#endif
}

unsigned char YouAreFacingAWall(void) {
  ++walls;
#ifdef CANVAS_FLOOD
  Flood(FLOOD_MARKS);
#else
  DrawBeside();
  canvas->Mark(canvas->context, walls, 1, 0x00FF00);
  canvas->Write(canvas->context, walls, 1, "wall");
#endif
  return SKITTERUN_RIGHT;
}

unsigned char YouAreNotFacingAWall(void) {
#ifndef CANVAS_FLOOD
  canvas->Log(canvas->context, "open");
  DrawBeside();
#endif
  return SKITTERUN_ADVANCE;
}
