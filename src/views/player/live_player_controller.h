#pragma once

// The live player screen: zaps through the list it was opened with (wrapping at both ends), shows the
// channel's current and next programme, a side list of the channels, favourite, the same channel in
// other playlists, and reconnects a stalled stream.

#include "browse_models.h"
#include "models/catalog.h"
#include "models/catalog_query.h"
#include "models/epg.h"
#include "repositories/cross_playlist_index.h"
#include "views/player/player_screen_controller.h"

namespace orbanix {

// A zapping list that owns its channels (for lists that do not come from a catalog).
ChannelList ownedChannelList(QList<Channel> channels);

class LivePlayerController : public PlayerScreenController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player routes")
    Q_PROPERTY(int index READ index NOTIFY channelChanged)
    Q_PROPERTY(int channelCount READ channelCount NOTIFY channelChanged)
    Q_PROPERTY(QString channelName READ channelName NOTIFY channelChanged)
    Q_PROPERTY(QString channelLogo READ channelLogo NOTIFY channelChanged)
    Q_PROPERTY(QString channelBadge READ channelBadge NOTIFY channelChanged)
    Q_PROPERTY(bool favorite READ favorite NOTIFY favoriteChanged)
    Q_PROPERTY(bool sideListOpen READ sideListOpen NOTIFY sideListOpenChanged)
    Q_PROPERTY(bool hasProgram READ hasProgram NOTIFY guideChanged)
    Q_PROPERTY(QString programTitle READ programTitle NOTIFY guideChanged)
    Q_PROPERTY(QString programTimes READ programTimes NOTIFY guideChanged)
    Q_PROPERTY(double programProgress READ programProgress NOTIFY guideChanged)
    Q_PROPERTY(QString nextProgramTitle READ nextProgramTitle NOTIFY guideChanged)
    Q_PROPERTY(orbanix::ui::ChannelListModel* channels READ channelModel CONSTANT)
    Q_PROPERTY(QVariantList alternatives READ alternativeList NOTIFY alternativesChanged)

public:
    static constexpr std::chrono::milliseconds kHideDelay{5000};
    static constexpr std::chrono::milliseconds kRefreshPeriod{20000};
    static constexpr std::chrono::milliseconds kGuidePeriod{300000};

    // `channels` is never empty; `initialIndex` is clamped into it.
    LivePlayerController(ChannelList channels, int initialIndex, std::unique_ptr<PlaybackEngine> engine,
                         CatalogCubit& catalog, SettingsCubit& settings, ScreenContext& screen,
                         PlayerScreenEnvironment environment, QObject* parent = nullptr);
    ~LivePlayerController() override;

    int index() const { return index_; }
    int channelCount() const { return int(channels_.size()); }
    const Channel& channel() const { return channels_[index_]; }
    QString channelName() const { return channel().name; }
    QString channelLogo() const { return channel().streamIcon; }
    // "AO VIVO" comes from the view; this is "12. Name", or the name alone without a number.
    QString channelBadge() const;
    bool favorite() const;
    bool sideListOpen() const { return sideListOpen_; }
    const ChannelGuide& guide() const { return guide_; }
    bool hasProgram() const;
    QString programTitle() const;
    QString programTimes() const;
    double programProgress() const;
    QString nextProgramTitle() const;
    // The side list: one row per channel of the zapping order, the one playing marked. When the lock
    // changes that order, channels leave and come back run by run, so the list keeps its place.
    ui::ChannelListModel* channelModel() const { return model_; }
    QVariantList alternativeList() const;
    // The address the current channel opens with (the alternative source in use, if any).
    QString currentUrl() const;
    // The headers the channel in use asks for (M3U player options).
    StreamHeaders currentHeaders() const;

    QCoro::Task<> hop(int delta);
    QCoro::Task<> jumpTo(int index);
    QCoro::Task<> tune();
    QCoro::Task<> openAlternatives();
    QCoro::Task<> switchSource(AlternativeSource source);

    Q_INVOKABLE void previousChannel() { hop(-1); }
    Q_INVOKABLE void nextChannel() { hop(+1); }
    Q_INVOKABLE void selectChannel(int index) { jumpTo(index); }
    Q_INVOKABLE void toggleSideList();
    Q_INVOKABLE void closeSideList();
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void showAlternatives() { openAlternatives(); }
    Q_INVOKABLE void chooseAlternative(int index);
    // Other sources the parental lock hides are neither offered nor played (asked again on choosing).
    void setSourceFilter(std::function<bool(const AlternativeSource&)> hides) {
        hidesSource_ = std::move(hides);
    }
    // Channels the parental lock hides leave the side list and the zapping order, from the next
    // `applyChannelFilter` on (the page opens with the list the lock admitted).
    void setChannelFilter(std::function<bool(const Channel&)> hides);
    // The lock came back (or went): the side list and zapping order follow it. When the channel playing is
    // hidden now, playback stops and the page closes, as the page would not have opened on it.
    void applyChannelFilter();

signals:
    void channelChanged();
    void favoriteChanged();
    void sideListOpenChanged();
    void guideChanged();
    void alternativesChanged();
    // The alternatives are ready for the user to choose from (`alternatives`).
    void alternativesOffered();

protected:
    void onStart() override;
    void onTeardown() override;
    bool mayHideControls() const override { return !sideListOpen_; }
    std::chrono::milliseconds hideDelay() const override { return kHideDelay; }
    bool handleScreenKey(int key, int modifiers) override;
    QCoro::Task<> reopen() override;
    QString externalUrl() const override;
    StreamHeaders externalHeaders() const override { return currentHeaders(); }

private:
    QCoro::Task<> loadGuide(Channel channel);
    QString urlFor(const Playlist& playlist, const Channel& channel) const;
    void setSideListOpen(bool open);

    // The list the page was opened with, and what of it the lock lets through now (the side list and
    // the zapping order).
    ChannelList opened_;
    ChannelList channels_;
    int index_;
    ChannelGuide guide_;
    bool sideListOpen_ = false;
    // The source in use after a switch, until the next tune.
    std::optional<AlternativeSource> source_;
    QList<AlternativeSource> alternatives_;
    // Bumped by every tune: answers that arrive for an earlier one (its guide, its other sources, its
    // source switch) are dropped.
    uint64_t tuneGeneration_ = 0;
    std::function<bool(const AlternativeSource&)> hidesSource_;
    std::function<bool(const Channel&)> hidesChannel_;
    ui::ChannelListModel* model_;
    ScreenTimer* refreshTimer_;
    ScreenTimer* guideTimer_;
};

} // namespace orbanix
