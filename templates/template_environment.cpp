/*
 * Holds the registered environment without owning it; the pointer is never null, so
 * TemplateEnvironment dereferences it unchecked.
 */
#include "templates/template_environment.h"

namespace {
ITemplateEnvironment gNoEnvironment;
ITemplateEnvironment *gEnvironment = &gNoEnvironment;
}  // namespace

ITemplateEnvironment &TemplateEnvironment() { return *gEnvironment; }
void SetTemplateEnvironment(ITemplateEnvironment *Environment) {
  gEnvironment = Environment ? Environment : &gNoEnvironment;
}
