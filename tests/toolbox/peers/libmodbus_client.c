/* An independent Modbus master for the toolbox tests, on libmodbus.
 *
 *   libmodbus_client tcp 127.0.0.1 PORT STEP...
 *   libmodbus_client rtu DEVICE BAUD STEP...
 *
 * Steps, run in order: unit:N (the unit id of what follows), rc:A:N rd:A:N rr:A:N ri:A:N (read N
 * coils, discrete inputs, holding or input registers from A), w1c:A:V w1r:A:V (write one coil or
 * register), wc:A:V,V,... wr:A:V,V,... (write several). Each step prints one line: the step,
 * then "ok" and the values read, or "error" and libmodbus's text for the failure.
 */
#include <errno.h>
#include <modbus.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kMaxValues = 2100 };

static int parse_values(const char* text, uint16_t* values) {
    int count = 0;
    while (*text && count < kMaxValues) {
        char* end = NULL;
        values[count++] = (uint16_t)strtoul(text, &end, 10);
        text = *end == ',' ? end + 1 : end;
    }
    return count;
}

static void print_words(const char* step, int rc, const uint16_t* words, int count) {
    if (rc < 0) {
        printf("%s error %s\n", step, modbus_strerror(errno));
        return;
    }
    printf("%s ok", step);
    for (int i = 0; i < count; ++i) printf(" %u", words[i]);
    printf("\n");
}

static void print_bits(const char* step, int rc, const uint8_t* bits, int count) {
    if (rc < 0) {
        printf("%s error %s\n", step, modbus_strerror(errno));
        return;
    }
    printf("%s ok", step);
    for (int i = 0; i < count; ++i) printf(" %u", bits[i]);
    printf("\n");
}

static void run_step(modbus_t* ctx, const char* step) {
    static uint16_t words[kMaxValues];
    static uint8_t bits[kMaxValues];
    char kind[8] = {0};
    unsigned address = 0;
    char rest[16384] = {0};
    if (sscanf(step, "unit:%u", &address) == 1) {
        modbus_set_slave(ctx, (int)address);
        return;
    }
    if (sscanf(step, "%7[^:]:%u:%16383s", kind, &address, rest) != 3) {
        printf("%s error bad step\n", step);
        return;
    }
    const int number = atoi(rest);
    if (strcmp(kind, "rc") == 0) {
        print_bits(step, modbus_read_bits(ctx, (int)address, number, bits), bits, number);
    } else if (strcmp(kind, "rd") == 0) {
        print_bits(step, modbus_read_input_bits(ctx, (int)address, number, bits), bits, number);
    } else if (strcmp(kind, "rr") == 0) {
        print_words(step, modbus_read_registers(ctx, (int)address, number, words), words, number);
    } else if (strcmp(kind, "ri") == 0) {
        print_words(step, modbus_read_input_registers(ctx, (int)address, number, words), words, number);
    } else if (strcmp(kind, "w1c") == 0) {
        print_words(step, modbus_write_bit(ctx, (int)address, number), words, 0);
    } else if (strcmp(kind, "w1r") == 0) {
        print_words(step, modbus_write_register(ctx, (int)address, (uint16_t)number), words, 0);
    } else if (strcmp(kind, "wr") == 0) {
        const int count = parse_values(rest, words);
        print_words(step, modbus_write_registers(ctx, (int)address, count, words), words, 0);
    } else if (strcmp(kind, "wc") == 0) {
        const int count = parse_values(rest, words);
        for (int i = 0; i < count; ++i) bits[i] = words[i] != 0;
        print_bits(step, modbus_write_bits(ctx, (int)address, count, bits), bits, 0);
    } else {
        printf("%s error unknown step\n", step);
    }
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s tcp HOST PORT STEP... | rtu DEVICE BAUD STEP...\n", argv[0]);
        return 2;
    }
    modbus_t* ctx = strcmp(argv[1], "tcp") == 0 ? modbus_new_tcp(argv[2], atoi(argv[3]))
                                                : modbus_new_rtu(argv[2], atoi(argv[3]), 'N', 8, 1);
    if (ctx == NULL || modbus_connect(ctx) != 0) {
        printf("connect error %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_set_response_timeout(ctx, 2, 0);
    for (int i = 4; i < argc; ++i) run_step(ctx, argv[i]);
    fflush(stdout);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
