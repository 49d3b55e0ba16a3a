// xpsrender: renders pages of an XPS package to PNG or PAM files; see
// CXpsRenderTool.h for the arguments and exit codes.
#include <iostream>
#include <string>
#include <vector>

#include "CXpsRenderTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  Korv::CXpsRenderTool tool(std::cout, std::cerr);
  return tool.Run(arguments);
}
