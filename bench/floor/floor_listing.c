// SPDX-License-Identifier: MIT
/* tavro_floor_listing FOLDER LISTING
 *
 * The floor for listing a folder into a listing file: readdir, one fstatat per entry and one
 * fprintf per line, in the listing's own line format, into a temporary file beside LISTING that
 * is then renamed over it, as the program must. Nothing is sorted and no aliases are given, so
 * nothing here costs more than the work itself. */

#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

// Writes the number in decimal with a comma before each group of three digits. The longest 64-bit
// value has 20 digits and 6 commas, so with the closing zero it takes 27 bytes and fits the
// 32-byte buffers that the callers pass.
static void thousands(unsigned long long number, char* out) {
    char digits[32];
    int length = snprintf(digits, sizeof digits, "%llu", number);
    int at = 0;
    for (int index = 0; index < length; ++index) {
        // The digits still to come decide where a comma goes: 1234567 has 7, so commas fall at
        // index 1 (6 left) and index 4 (3 left), giving 1,234,567. Index 0 is left out so that
        // 123456 does not start with one.
        if (index > 0 && (length - index) % 3 == 0) {
            out[at++] = ',';
        }
        out[at++] = digits[index];
    }
    out[at] = '\0';
}

static void line(FILE* out, const char* name, int isFolder, unsigned long long size,
                 time_t modified) {
    char base[9] = "";
    char extension[4] = "";
    // The two dot entries keep their dots as the base name. Any other name is split at its first
    // dot, so archive.tar.gz gives the base archive and the extension tar, cut to three characters
    // by the size of its array.
    const char* dot = strcmp(name, ".") == 0 || strcmp(name, "..") == 0 ? NULL : strchr(name, '.');
    snprintf(base, sizeof base, "%.*s", dot ? (int)(dot - name) : 8, name);
    if (dot) {
        snprintf(extension, sizeof extension, "%s", dot + 1);
    }
    struct tm local;
    localtime_r(&modified, &local);
    // Hours 0 and 12 both show as 12, and 13 shows as 1; the letter at the end of the line tells
    // morning from afternoon.
    int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char sizeText[32] = "<DIR>";
    if (!isFolder) {
        thousands(size, sizeText);
    }
    // Both formats put 27 characters before the date, 8+1+3+1+5+9 for a folder and 8+1+3+14+1 for
    // a file, so the dates line up.
    fprintf(out,
            isFolder ? "%-8s %-3s %-5s         %02d-%02d-%02d  %2d:%02d%c\r\n"
                     : "%-8s %-3s%14s %02d-%02d-%02d  %2d:%02d%c\r\n",
            base, extension, sizeText, local.tm_mon + 1, local.tm_mday, local.tm_year % 100, hour,
            local.tm_min, local.tm_hour < 12 ? 'a' : 'p');
}

int main(int argumentCount, char** arguments) {
    if (argumentCount != 3) {
        fprintf(stderr, "usage: tavro_floor_listing FOLDER LISTING\n");
        return 2;
    }
    DIR* folder = opendir(arguments[1]);
    if (folder == NULL) {
        perror(arguments[1]);
        return 1;
    }
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.XXXXXX", arguments[2]);
    int descriptor = mkstemp(temporary);
    if (descriptor < 0) {
        perror(temporary);
        return 1;
    }
    FILE* out = fdopen(descriptor, "w");
    static char buffer[64 * 1024];
    setvbuf(out, buffer, _IOFBF, sizeof buffer);
    fprintf(out, " Volume in drive C has no label\r\n Directory of C:\\%s\r\n\r\n", arguments[1]);
    struct stat status;
    fstat(dirfd(folder), &status);
    line(out, ".", 1, 0, status.st_mtime);
    line(out, "..", 1, 0, status.st_mtime);
    // Starts at 2 for the two dot lines just written; the loop passes over every name that begins
    // with a dot, so readdir's own dot entries are not counted twice.
    unsigned long long count = 2;
    unsigned long long bytes = 0;
    struct dirent* entry;
    while ((entry = readdir(folder)) != NULL) {
        if (entry->d_name[0] == '.' ||
            fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        // Links are not followed, so a symbolic link is neither folder nor regular file here and
        // gets no line.
        if (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) {
            line(out, entry->d_name, S_ISDIR(status.st_mode), (unsigned long long)status.st_size,
                 status.st_mtime);
            ++count;
            bytes += S_ISREG(status.st_mode) ? (unsigned long long)status.st_size : 0;
        }
    }
    struct statvfs volume;
    fstatvfs(dirfd(folder), &volume);
    char countText[32];
    char freeText[32];
    thousands(bytes, countText);
    thousands((unsigned long long)volume.f_bavail * volume.f_frsize, freeText);
    // The count, the words after it and the byte total take 9+8+15 = 32 columns, the width given
    // to the free space below, so both numbers end in the same column.
    fprintf(out, "%9llu file(s)%15s bytes\r\n%32s bytes free\r\n", count, countText, freeText);
    closedir(folder);
    // Buffered output may reach the file only at fclose, so a full disk can show up here; the
    // rename happens only once that has succeeded.
    if (fclose(out) != 0 || rename(temporary, arguments[2]) != 0) {
        perror(arguments[2]);
        return 1;
    }
    return 0;
}
