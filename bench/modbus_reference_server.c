/* libmodbus's own Modbus TCP server, the reference the benchmark measures ours against: one
 * select loop over every connection, each request answered from a full register map (65536
 * of each table, the range our store serves). Listens on 127.0.0.1 at a port the system
 * picks and prints that port.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <unistd.h>

int main(void) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t* map = modbus_mapping_new(65536, 65536, 65536, 65536);
    const int server = ctx && map ? modbus_tcp_listen(ctx, 64) : -1;
    if (server < 0) {
        fprintf(stderr, "cannot listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    struct sockaddr_in address;
    socklen_t length = sizeof address;
    getsockname(server, (struct sockaddr*)&address, &length);
    printf("%d\n", ntohs(address.sin_port));
    fflush(stdout);

    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    fd_set watched;
    FD_ZERO(&watched);
    FD_SET(server, &watched);
    int highest = server;
    for (;;) {
        fd_set ready = watched;
        if (select(highest + 1, &ready, NULL, NULL, NULL) < 0) return 1;
        for (int fd = 0; fd <= highest; ++fd) {
            if (!FD_ISSET(fd, &ready)) continue;
            if (fd == server) {
                const int client = accept(server, NULL, NULL);
                if (client < 0) continue;
                FD_SET(client, &watched);
                if (client > highest) highest = client;
                continue;
            }
            modbus_set_socket(ctx, fd);
            const int received = modbus_receive(ctx, query);
            if (received > 0) {
                modbus_reply(ctx, query, received, map);
            } else if (received == -1) {
                close(fd);
                FD_CLR(fd, &watched);
            }
        }
    }
}
