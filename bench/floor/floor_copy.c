// SPDX-License-Identifier: MIT
/* tavro_floor_copy TIMES TARGET SOURCE...
 *
 * The floor for writing WIN2.COM durably, TIMES over: the sources' bytes into a temporary file
 * beside TARGET, fsync, rename over TARGET, fsync of the folder, so that after a power cut the
 * old file or the whole new one is there. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int copyOnce(int argumentCount, char** arguments) {
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.XXXXXX", arguments[1]);
    int target = mkstemp(temporary);
    if (target < 0) {
        perror(temporary);
        return 1;
    }
    static char buffer[64 * 1024];
    for (int index = 2; index < argumentCount; ++index) {
        int source = open(arguments[index], O_RDONLY | O_CLOEXEC);
        if (source < 0) {
            perror(arguments[index]);
            return 1;
        }
        ssize_t got;
        while ((got = read(source, buffer, sizeof buffer)) > 0) {
            if (write(target, buffer, (size_t)got) != got) {
                perror(temporary);
                return 1;
            }
        }
        close(source);
    }
    char folderName[4096];
    snprintf(folderName, sizeof folderName, "%s", arguments[1]);
    int folder = open(dirname(folderName), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fsync(target) != 0 || close(target) != 0 || rename(temporary, arguments[1]) != 0 ||
        folder < 0 || fsync(folder) != 0) {
        perror(arguments[1]);
        return 1;
    }
    close(folder);
    return 0;
}

int main(int argumentCount, char** arguments) {
    if (argumentCount < 4) {
        fprintf(stderr, "usage: tavro_floor_copy TIMES TARGET SOURCE...\n");
        return 2;
    }
    for (int time = atoi(arguments[1]); time > 0; --time) {
        if (copyOnce(argumentCount - 1, arguments + 1) != 0) {
            return 1;
        }
    }
    return 0;
}
