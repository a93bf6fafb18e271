// Serves the files of one folder over HTTP on 127.0.0.1, streamed from disk in chunks so that
// the server itself stays small. Prints the port on the first line of standard output.
#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: bench_file_server FOLDER\n";
    return 2;
  }
  std::string folder = argv[1];
  httplib::Server server;
  server.Get(R"(/([A-Za-z0-9._-]+))", [&](const httplib::Request& req, httplib::Response& res) {
    std::string path = folder + "/" + req.matches[1].str();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
      if (fd >= 0)
        close(fd);
      res.status = 404;
      return;
    }
    auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
      close(*f);
      delete f;
    });
    res.set_content_provider(
        static_cast<std::size_t>(info.st_size), "application/octet-stream",
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::vector<char> chunk(std::min<std::size_t>(length, 256 * 1024));
          auto got = pread(*file, chunk.data(), chunk.size(), static_cast<off_t>(offset));
          return got > 0 && sink.write(chunk.data(), static_cast<std::size_t>(got));
        });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::cout << port << std::endl;
  server.listen_after_bind();
}
