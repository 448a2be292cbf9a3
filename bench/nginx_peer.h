#pragma once
// nginx as the baseline a benchmark compares with: one location answering
// every request with a fixed body, under a throw-away prefix in /tmp, run in
// the foreground as our child and stopped with it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/child_process.h"

namespace facedesk::bench {

struct NginxReply {
    std::string location = "/";  // as nginx writes it: "/", "= /getDeviceKey"
    std::string contentType;
    std::string body;  // without single quotes
};

class NginxPeer {
public:
    NginxPeer() = default;
    NginxPeer(const NginxPeer&) = delete;
    NginxPeer& operator=(const NginxPeer&) = delete;
    ~NginxPeer() {
        process_.stop();
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

    // `workers` as nginx's worker_processes takes it ("1", "auto"). False
    // when nginx is not installed or does not answer on host:port.
    bool start(const std::string& host, int port, const NginxReply& reply,
               const std::string& workers = "1") {
        const char* binary = "/usr/sbin/nginx";
        if (access(binary, X_OK) != 0) return false;
        char tmpl[] = "/tmp/facedesk-bench-nginx-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return false;
        dir_ = tmpl;
        const std::string d = dir_.string();
        std::ofstream(dir_ / "nginx.conf")
            << "daemon off;\nworker_processes " << workers << ";\npid " << d << "/nginx.pid;\n"
            << "error_log " << d << "/error.log warn;\n"
            << "events { worker_connections 1024; }\n"
            << "http {\n  access_log off;\n  keepalive_requests 1000000;\n"
            << "  keepalive_timeout 300s;\n"
            << "  client_body_temp_path " << d << "/body;\n"
            << "  proxy_temp_path " << d << "/proxy;\n"
            << "  fastcgi_temp_path " << d << "/fastcgi;\n"
            << "  server {\n    listen " << host << ":" << port << ";\n"
            << "    location " << reply.location << " {\n"
            << "      default_type \"" << reply.contentType << "\";\n"
            << "      return 200 '" << reply.body << "';\n    }\n  }\n}\n";
        if (!process_.start({binary, "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"})) {
            return false;
        }
        return test::waitUntilAccepting(host, port, 5000);
    }

private:
    std::filesystem::path dir_;
    test::ChildProcess process_;
};

}  // namespace facedesk::bench
