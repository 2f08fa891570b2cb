/* Skitterun ant brains: the three entry points a brain library exports, and the optional canvas.
 *
 * The game
 *   Six ants race through a 40 x 40 block maze from the start line in the lower left to the exit,
 *   a gap in the outer wall in the upper right. Each ant is steered by a brain: a shared library
 *   bound when the program starts from one of six slot files, Black.so, Maroon.so, Red.so,
 *   Green.so, Blue.so and Fuchsia.so. Every slot is its own instance with its own state, even when
 *   two slot files are copies of one brain.
 *
 *   Every ant starts on the start line facing North (up), with the outer wall right behind it.
 *   A brain is never told its slot, its colour, its position or its heading: on each of its turns
 *   it learns one bit, whether the block straight ahead is a wall, and answers one letter.
 *   The ant that needs the fewest turns wins, however long its brain thinks.
 *
 * Calling order, for one ant
 *   Reset once when the ant is placed on the start line (a new maze or a restarted race); then,
 *   once per race turn until the ant arrives, either YouAreFacingAWall or YouAreNotFacingAWall.
 *   An ant arrives by advancing onto the exit (the exit counts as "not a wall"); after that its
 *   brain is not called until the next Reset. All calls come from one thread, never re-entrantly.
 *
 * Answers
 *   SKITTERUN_LEFT turns the ant a quarter turn anticlockwise, SKITTERUN_RIGHT clockwise, and
 *   SKITTERUN_ADVANCE moves it one block ahead. Advancing while facing a wall wastes the turn. Any
 *   other byte (a lower-case letter too) is reported as an error and the turn is lost. Ants do
 *   not block each other.
 *
 * Rules of thumb
 *   - Keep all state inside the library and start it afresh in Reset, including seeding any random
 *     generator. Do not use rand(): the C library's generator is shared by every brain in the
 *     process. Build with hidden visibility (skitterun_add_brain does) so that your other symbols
 *     stay yours.
 *   - Do not throw out of an entry point; an exception that escapes is reported as an error.
 *   - In the window each slot's brain runs in a process of its own: a brain that crashes, exits
 *     or throws loses that call (an error box says where) and is loaded afresh; one that thinks
 *     for long gets a box that can stop it. What it prints on stdout or stderr appears on the
 *     program's standard error, line by line, under its slot. The race runner runs brains inside
 *     its worker processes: a crash there costs the race it happened in.
 *
 * Calling convention: the C convention of the platform (System V AMD64 on x86-64 Linux). The host
 * passes Reset the address of a 256-byte buffer; the brain writes the length of its display name
 * (0..255) into the first byte and the name, UTF-8 or Latin-1, into the bytes after it.
 */
#ifndef SKITTERUN_ANT_BRAIN_H
#define SKITTERUN_ANT_BRAIN_H

#include <string.h>

#define SKITTERUN_ADVANCE ((unsigned char)'A')
#define SKITTERUN_LEFT ((unsigned char)'L')
#define SKITTERUN_RIGHT ((unsigned char)'R')

#define SKITTERUN_NAME_SIZE 256

#if defined(__GNUC__)
#define SKITTERUN_BRAIN_EXPORT __attribute__((visibility("default")))
#else
#define SKITTERUN_BRAIN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

SKITTERUN_BRAIN_EXPORT void Reset(unsigned char name[SKITTERUN_NAME_SIZE]);
SKITTERUN_BRAIN_EXPORT unsigned char YouAreFacingAWall(void);
SKITTERUN_BRAIN_EXPORT unsigned char YouAreNotFacingAWall(void);

/* The canvas (optional): what a brain believes, drawn over the board.
 *
 * A brain that exports SkitterunUseCanvas is handed a table of functions once, before its first
 * Reset, and may then mark blocks, write short texts on them and log lines, in its own coordinates:
 * relative to its start block, x towards East and y towards North. It never learns where it is on
 * the board, and the game does not change: the canvas only shows what the brain says.
 *
 *          y
 *          ^        North
 *        2 |  .  .  .
 *        1 |  .  .  .          (1, 2) is one block East and two North of the start block.
 *        0 |  S  .  .          S: the start block, (0, 0); the ant starts facing North (+y).
 *          +----------> x East
 *             0  1  2
 *
 * In the window, a slot's marks show over the board while the ant inspector is on that slot with
 * "Show Marks" on; marks made during a call show at the end of that turn, and marks that fall
 * outside the board are dropped. Log lines appear in the inspector. The race runner keeps them only
 * when it records races (--record), so that a replay shows them at the turn they were made; else
 * the functions return at once.
 *
 * SkitterunUseCanvas receives the program's table and returns SKITTERUN_CANVAS_VERSION, the version
 * the brain was built for; a version the program does not know is a binding error. Keep the
 * pointer (it stays valid for the life of the library) and call the functions only from the three
 * entry points, on the thread the program called them on: what is drawn from another thread, or
 * after the entry point returned, is ignored. Colours are 0xRRGGBB. Texts and lines are
 * NUL-terminated UTF-8; a text keeps its first 3 characters (an empty text takes the block's text
 * away), a line its first 200 bytes. Blocks more than 39 from the start block either way are on no
 * board and dropped.
 *
 * The canvas keeps at most 10,000 operations of one call and 1,000,000 of one race (from one Reset
 * to the next), a log line counting one operation for each 16 bytes it keeps: what is drawn past
 * them is dropped, and one log line a race says so.
 */
#define SKITTERUN_CANVAS_VERSION 1u

typedef struct SkitterunCanvas {
  unsigned version; /* the program's: SKITTERUN_CANVAS_VERSION or later */
  void* context;    /* pass it back to every function */
  void (*Mark)(void* context, int x, int y, unsigned long colour);
  void (*Write)(void* context, int x, int y, const char* text);
  void (*Clear)(void* context); /* every mark and text this brain made */
  void (*Log)(void* context, const char* line);
} SkitterunCanvas;

SKITTERUN_BRAIN_EXPORT unsigned SkitterunUseCanvas(const SkitterunCanvas* canvas);

/* Writes `text` (a NUL-terminated UTF-8 or Latin-1 string) as the display name, cut to 255 bytes;
 * a cut never splits a UTF-8 character. */
static inline void SkitterunSetName(unsigned char name[SKITTERUN_NAME_SIZE], const char* text) {
  size_t length = strlen(text);
  if (length > SKITTERUN_NAME_SIZE - 1) {
    length = SKITTERUN_NAME_SIZE - 1;
    while (length > 0 && ((unsigned char)text[length] & 0xC0) == 0x80) --length;
  }
  name[0] = (unsigned char)length;
  memcpy(name + 1, text, length);
}

#ifdef __cplusplus
}
#endif

#endif /* SKITTERUN_ANT_BRAIN_H */
