/*
 * Builds a TFormOptions from a control's parameters; with no parameter object, every default
 * stays, Width and Height included at 0.
 */
#include "ViewForm.h"

namespace loomhost {

TFormOptions TFormOptions::From(IControlParamsInf* params) {
  TFormOptions options;
  if (!params) return options;
  options.Width = params->GetInt("Width", 0);
  options.Height = params->GetInt("Height", 0);
  options.HideHeadBar = params->GetBool("HideHeadBar", false);
  options.Fixed = params->GetBool("Fixed", false);
  options.Title = QString::fromUtf8(params->GetValue("Title"));
  return options;
}

}  // namespace loomhost
