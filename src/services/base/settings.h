#pragma once

#include "platform/setting.h"

// Every preference key the application uses, with its stored type and its value while nothing is
// stored. Read and write a key only through these; stored files depend on the names and types.
namespace orv::settings {

using namespace Qt::StringLiterals;

// The GeekNow service's base address, shared by the three roles; its path is "/v1".
inline constexpr const char *kGeeknowDefaultBaseUrl = "https://api.geeknow.ai/v1";

// Provider configuration, one group per role (ApiConfigManager).
inline const Setting<QString> selectedLlmProvider{"selected_llm_provider"_L1, u"geeknow"_s};
inline const Setting<QString> llmBaseUrl{"llm_base_url"_L1, QString::fromLatin1(kGeeknowDefaultBaseUrl)};
inline const Setting<QString> llmModel{"llm_model"_L1, u"gpt-4o-mini"_s};
inline const Setting<QString> selectedImageProvider{"selected_image_provider"_L1, u"geeknow"_s};
inline const Setting<QString> imageBaseUrl{"image_base_url"_L1, QString::fromLatin1(kGeeknowDefaultBaseUrl)};
inline const Setting<QString> imageModel{"image_model"_L1, u"gemini-3-pro-image-preview"_s};
inline const Setting<QString> imageSize{"image_size"_L1, u"1024x1024"_s};
inline const Setting<QString> imageQuality{"image_quality"_L1, u"standard"_s};
inline const Setting<QString> imageStyle{"image_style"_L1, u"vivid"_s};
inline const Setting<QString> selectedVideoProvider{"selected_video_provider"_L1, u"geeknow"_s};
inline const Setting<QString> videoBaseUrl{"video_base_url"_L1, QString::fromLatin1(kGeeknowDefaultBaseUrl)};
inline const Setting<QString> videoModel{"video_model"_L1, u"sora-2"_s};
inline const Setting<QString> videoSize{"video_size"_L1, u"720x1280"_s};
inline const Setting<qint64> videoSeconds{"video_seconds"_L1, 10};

// The API keys: names in SecretStore, never preferences. Older versions kept them as plain
// preferences of these names, which ApiConfigManager moves into the secret store once.
inline constexpr QLatin1StringView llmApiKey = "llm_api_key"_L1;
inline constexpr QLatin1StringView imageApiKey = "image_api_key"_L1;
inline constexpr QLatin1StringView videoApiKey = "video_api_key"_L1;

// Save folders (the save settings panel); auto-save is on only with a folder set.
inline const Setting<QString> imageSavePath{"image_save_path"_L1, QString()};
inline const Setting<QString> videoSavePath{"video_save_path"_L1, QString()};
inline const Setting<bool> autoSaveImages{"auto_save_images"_L1, false};
inline const Setting<bool> autoSaveVideos{"auto_save_videos"_L1, false};
// Every folder the auto mode saved pictures or clips into, or that was a save folder when it
// started: a JSON array of paths. Its files stay the application's own after the folder changes.
inline const Setting<QString> savedMediaFolders{"saved_media_folders"_L1, QString()};

// The system choosers (WindowDesktop): the folder a picture was chosen in last, and the folder
// chosen last; each chooser opens there.
inline const Setting<QString> lastPictureFolder{"last_picture_folder"_L1, QString()};
inline const Setting<QString> lastChosenFolder{"last_chosen_folder"_L1, QString()};

// Services' state. The JSON ones hold the rendered document as text.
inline const Setting<QString> appTheme{"app_theme"_L1, u"default"_s};
inline const Setting<QString> customStyles{"custom_styles"_L1, QString()};
inline const Setting<QString> systemLogs{"system_logs"_L1, QString()};
inline const Setting<QString> workspaceCharacters{"workspace_characters"_L1, QString()};
inline const Setting<QString> generatedImages{"generated_images"_L1, QString()};
inline const Setting<QString> generatedVideos{"generated_videos"_L1, QString()};
// The picture auto-saves not yet ended, kept beside "generated_images" (whose form stays a plain
// list): [{"image": GeneratedMediaManager's key of the picture, "target": the file it lands as}].
inline const Setting<QString> pendingImageSaves{"generated_images_pending_saves"_L1, QString()};
inline const Setting<QString> activeVideoTasks{"active_video_tasks"_L1, QString()};
inline const Setting<QString> failedVideoTasks{"failed_video_tasks"_L1, QString()};
// The names under which running video jobs' keys wait in the secret store (JobKeys): a JSON array
// of texts, never the keys.
inline const Setting<QString> videoJobKeys{"video_job_keys"_L1, QString()};
inline const Setting<QString> promptTemplates{"prompt_templates_v2"_L1, QString()};
// The manual workspace's template map (LegacyTemplateMap); PromptStore reads it once to migrate.
inline const Setting<QString> workspaceTemplates{"prompts"_L1, QString()};

// The manual workspace's panels: their texts, template choices and the characters' reference style.
inline const Setting<QString> storyInput{"story_input"_L1, QString()};
inline const Setting<QString> storyOutput{"story_output"_L1, QString()};
inline const Setting<QString> storySelectedTemplate{"story_selected_template"_L1, QString()};
inline const Setting<QString> scriptInput{"script_input"_L1, QString()};
inline const Setting<QString> scriptOutput{"script_output"_L1, QString()};
inline const Setting<QString> scriptSelectedTemplate{"script_selected_template"_L1, QString()};
inline const Setting<QString> characterSelectedTemplate{"character_selected_template"_L1, QString()};
inline const Setting<QString> characterReferenceStyleImage{"character_reference_style_image"_L1, QString()};
inline const Setting<QString> characterReferenceStylePrompt{"character_reference_style_prompt"_L1, QString()};
inline const Setting<QString> sceneSelectedTemplate{"scene_selected_template"_L1, QString()};
inline const Setting<QString> propSelectedTemplate{"prop_selected_template"_L1, QString()};

// The manual storyboard: its shot list and its chosen image and video prompt templates.
inline const Setting<QString> storyboards{"storyboards"_L1, QString()};
inline const Setting<QString> storyboardImageTemplate{"storyboard_selected_image_template"_L1, QString()};
inline const Setting<QString> storyboardVideoTemplate{"storyboard_selected_video_template"_L1, QString()};
// The shots' links to their running video jobs (StoryboardVideoLink), outside the list's stored form.
inline const Setting<QString> storyboardVideoTasks{"storyboard_video_tasks"_L1, QString()};

// The materials library: character materials by art style id, scene and prop materials.
inline const Setting<QString> characterMaterials{"character_materials"_L1, QString()};
inline const Setting<QString> sceneMaterials{"scene_materials"_L1, QString()};
inline const Setting<QString> propMaterials{"prop_materials"_L1, QString()};

// The gallery's manual projects: a compact JSON array (ProjectList).
inline const Setting<QString> projects{"projects"_L1, QString()};

// Auto mode: the project shown last.
inline const Setting<QString> lastActiveProject{"last_active_project"_L1, QString()};

} // namespace orv::settings
