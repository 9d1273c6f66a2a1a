#include "Runtime/Shaders/Shader.h"

#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/texenv.h"

void Shader::SetGlobalTexture(FastPropertyName name, Texture* texture)
{
    Prismal::PropertySheet* sheet = Prismal::GetGlobalPropertySheet();
    if (!sheet)
        return;
    sheet->SetTexture(name, texture);
    if (Prismal::TexEnv* env = sheet->FindTexEnv(name))
        env->ResetTextureMatrix();
}
