// The four editing modes of the file list panel: add, remove, move to the
// top and move to the bottom. Each runs until Escape.
#ifndef NOLT_SHELL_FILE_EDITOR_H_
#define NOLT_SHELL_FILE_EDITOR_H_

#include <cstdint>

#include "nolt.h"

struct Win;

// The list edited and the panel's frame and list area.
void attach_file_editor(FileTable* list, Win* panel, Win* list_area);
// Writes every row of the list area from the list.
void draw_file_rows();

// The File menu handlers; each returns 0.
int16_t add_files(int item);
int16_t remove_files(int item);
int16_t move_file_to_top(int item);
int16_t move_file_to_bottom(int item);

#endif  // NOLT_SHELL_FILE_EDITOR_H_
